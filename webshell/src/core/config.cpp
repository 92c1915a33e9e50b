/*
 * Parses URLs and three-part version numbers, and writes versions back as text. Both parsers cut
 * the text into pieces from the outside in and share parse_number, which takes plain decimal
 * digits only. The first piece that does not fit ends the parse with an error.
 */
#include "webshell/config.hpp"

#include <charconv>
#include <cctype>

namespace webshell {
namespace {

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so `ptr` must have reached the
    // end: "12a" is refused, as is a number beyond 64 bits through `ec`.
    if (text.empty() || ec != std::errc{} || ptr != end) {
        return make_error("invalid " + std::string(what) + " \"" + std::string(text) + "\"");
    }
    if (text.size() > 1 && text.front() == '0') {
        return make_error(std::string(what) + " \"" + std::string(text) + "\" has a leading zero");
    }
    return value;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
    const auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return make_error("relative URL without a base");
    Url url;
    url.scheme = std::string(text.substr(0, colon));
    for (char c : url.scheme) {
        if (!is_scheme_char(c)) return make_error("invalid scheme character in \"" + url.scheme + "\"");
    }
    if (!std::isalpha(static_cast<unsigned char>(url.scheme.front()))) return make_error("invalid scheme");
    std::string_view rest = text.substr(colon + 3);
    const auto path_start = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_start);
    url.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
    if (url.path.front() != '/') url.path.insert(0, "/");
    const auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos) {
        auto port = parse_number(authority.substr(port_colon + 1), "port");
        // Checked before the cast to 16 bits, which would turn 65536 into 0.
        if (!port || *port > 65535) return make_error("invalid port number");
        url.port = static_cast<std::uint16_t>(*port);
        authority = authority.substr(0, port_colon);
    }
    if (authority.empty()) return make_error("empty host");
    url.host = std::string(authority);
    return url;
}

Result<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    // The build part goes first because it may hold a "-": "1.2.3-rc.1+b-5" gives build "b-5",
    // then pre "rc.1", and leaves "1.2.3".
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return make_error("unexpected end of input while parsing version \"" + std::string(text) + "\"");
        }
        auto number = parse_number(text.substr(0, dot), "version number");
        if (!number) return number.error();
        *parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return version;
}

std::string to_string(const SemVer& version) {
    std::string text =
        std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    if (!version.pre.empty()) text += "-" + version.pre;
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

}  // namespace webshell
