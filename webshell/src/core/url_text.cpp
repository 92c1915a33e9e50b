#include "core/url_text.hpp"

#include <optional>

namespace webshell {
namespace {

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

// The length of a well-formed sequence that `lead` starts and the range its second byte
// must lie in (Unicode table 3-7); length 0 when `lead` starts none.
struct SequenceShape {
    std::size_t length;
    unsigned char second_min;
    unsigned char second_max;
};

SequenceShape shape_of(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// How many bytes from `at` form a well-formed sequence (its whole length), or the length of
// the maximal invalid subpart to replace, marked by `valid` false.
std::size_t scan_sequence(std::string_view bytes, std::size_t at, bool& valid) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const SequenceShape shape = shape_of(lead);
    valid = false;
    if (shape.length == 0) return 1;
    for (std::size_t k = 1; k < shape.length; ++k) {
        if (at + k >= bytes.size()) return k;
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        const unsigned char low = k == 1 ? shape.second_min : 0x80;
        const unsigned char high = k == 1 ? shape.second_max : 0xBF;
        if (next < low || next > high) return k;
    }
    valid = true;
    return shape.length;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hex_value(text[i + 1]);
            const auto low = hex_value(text[i + 2]);
            if (high && low) {
                decoded += static_cast<char>(*high * 16 + *low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::string repair_utf8(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string repaired;
    repaired.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            repaired += bytes[i++];
            continue;
        }
        bool valid = false;
        const std::size_t length = scan_sequence(bytes, i, valid);
        if (valid) repaired.append(bytes.substr(i, length));
        else repaired.append(kReplacement);
        i += length;
    }
    return repaired;
}

}  // namespace webshell
