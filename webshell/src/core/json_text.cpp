#include "core/json_text.hpp"

#include <optional>

namespace webshell {
namespace {

constexpr std::size_t kEscapeLength = 6;  // "\uXXXX"

std::optional<unsigned> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// The UTF-16 code unit of the "\uXXXX" escape at `at`, if one stands there.
std::optional<unsigned> escaped_code_unit(std::string_view text, std::size_t at) {
    if (at + kEscapeLength > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + kEscapeLength; ++i) {
        const auto digit = hex_digit(text[i]);
        if (!digit) return std::nullopt;
        unit = unit * 16 + *digit;
    }
    return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Looks at the escape at `at` (a backslash inside a string); returns how many characters it
// spans and notes it when it is a lone surrogate.
std::size_t scan_escape(std::string_view text, std::size_t at, JsonTextScan& scan) {
    const auto unit = escaped_code_unit(text, at);
    if (!unit) return 2;  // "\n", "\"", "\\", …, or a broken escape the parser will refuse
    if (is_high_surrogate(*unit)) {
        const auto next = escaped_code_unit(text, at + kEscapeLength);
        if (next && is_low_surrogate(*next)) return 2 * kEscapeLength;
    }
    if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) scan.lone_surrogates.push_back(at);
    return kEscapeLength;
}

}  // namespace

JsonTextScan scan_json_text(std::string_view text, std::size_t max_nesting) {
    JsonTextScan scan;
    std::size_t depth = 0;
    bool in_string = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (in_string) {
            if (c == '\\') {
                at += scan_escape(text, at, scan);
                continue;
            }
            in_string = c != '"';
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_nesting) {
                scan.too_deep = true;
                return scan;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        ++at;
    }
    return scan;
}

std::string replace_escapes_with_replacement_character(std::string_view text,
                                                       const std::vector<std::size_t>& offsets) {
    std::string repaired(text);
    for (const std::size_t at : offsets) repaired.replace(at, kEscapeLength, "\\uFFFD");
    return repaired;
}

}  // namespace webshell
