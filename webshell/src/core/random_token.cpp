/*
 * Makes hex tokens from the system's random bytes and compares a presented token with the expected
 * one.
 */
#include "core/random_token.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace webshell {

Result<std::string> random_token() {
    std::array<unsigned char, 32> bytes{};
    // A short count is treated as failure too, so a token is never built from partly filled bytes.
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        return make_error(std::string("no random bytes for a token: ") + std::strerror(errno));
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        // High half first: 0xa7 gives 10 and 7, hence "a7".
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

bool token_matches(std::string_view presented, std::string_view token) {
    if (token.empty() || presented.size() != token.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        // Differing bits accumulate without an early exit.
        difference = static_cast<unsigned char>(difference | (presented[i] ^ token[i]));
    }
    return difference == 0;
}

}  // namespace webshell
