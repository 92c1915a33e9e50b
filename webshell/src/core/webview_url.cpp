/*
 * Turns a window's configured URL into the address to load, or an error.
 */
#include "core/webview_url.hpp"

namespace webshell {

Result<std::string> webview_start_url(const WebviewUrl& url, const AppOrigin& origin) {
    if (url.kind == WebviewUrl::Kind::External) {
        if (auto parsed = parse_url(url.value); !parsed) {
            return parsed.error().with_context("invalid window URL \"" + url.value + "\"");
        }
        return url.value;
    }
    std::string_view path = url.value;
    while (path.starts_with('/')) path.remove_prefix(1);
    // Compared after the slashes are stripped, so "/index.html" also becomes the origin's root.
    if (path == "index.html") path = {};
    return origin.origin() + "/" + std::string(path);
}

}  // namespace webshell
