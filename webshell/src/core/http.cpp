/*
 * Looks up a header by name without regard to case; the first match wins, and the returned view
 * points into `headers`, so it must not outlive them.
 */
#include "webshell/http.hpp"

#include <algorithm>
#include <cctype>

namespace webshell {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    const auto same = [](std::string_view a, std::string_view b) {
        return std::ranges::equal(a, b, [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    };
    for (const auto& [key, value] : headers) {
        if (same(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

}  // namespace webshell
