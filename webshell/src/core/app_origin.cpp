/*
 * Answers the app's own page requests from its assets. The request's URL is reduced to a relative
 * path, the path to a normalized key, and the key is looked up with fallbacks that end at
 * index.html. HTML bodies have their UTF-8 repaired before the response is built, and both kinds
 * of response carry the app's origin in their access header.
 */
#include "webshell/app_origin.hpp"

#include <glib.h>

#include <array>
#include <optional>

#include "core/url_text.hpp"
#include "webshell/content_type.hpp"

namespace webshell {
namespace {

struct Hit {
    std::string key;
    std::vector<std::uint8_t> body;
};

std::optional<Hit> try_key(const Assets& assets, std::string key) {
    auto body = assets.get(key);
    if (!body) return std::nullopt;
    return Hit{std::move(key), std::move(*body)};
}

// The asset itself, then the fallbacks in their order.
std::optional<Hit> find_asset(const Assets& assets, const std::string& path) {
    // For "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
    // The hit records which one matched.
    if (auto hit = try_key(assets, asset_key(path))) return hit;
    const std::array<std::string, 3> fallbacks{path + ".html", path + "/index.html", "index.html"};
    for (const auto& fallback : fallbacks) {
        g_debug("asset %s not found; trying %s", path.c_str(), fallback.c_str());
        if (auto hit = try_key(assets, asset_key(fallback))) return hit;
    }
    return std::nullopt;
}

void repair_html(std::vector<std::uint8_t>& body) {
    const std::string repaired = repair_utf8({reinterpret_cast<const char*>(body.data()), body.size()});
    body.assign(repaired.begin(), repaired.end());
}

// Reached only when index.html is missing as well, since it is the last fallback for every path.
HttpResponse not_found(const AppOrigin& origin, const std::string& path) {
    g_warning("asset not found: %s", path.c_str());
    const std::string text = "asset not found: " + path;
    HttpResponse response;
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", origin.origin()}};
    response.body.assign(text.begin(), text.end());
    return response;
}

}  // namespace

bool AppOrigin::contains(std::string_view url) const {
    const std::string root = origin();
    // The character after the origin must be a slash, or an origin ending in "host" would also
    // contain a URL that goes on with "hostile".
    return url.starts_with(root) && (url.size() == root.size() || url[root.size()] == '/');
}

std::string app_request_path(const AppOrigin& origin, std::string_view url) {
    // The query and fragment go first, so that `contains` sees a bare URL and a '?' that results
    // from decoding stays in the path. "/docs/?v=1" after the origin becomes "/docs" and then
    // "docs"; the bare origin, or a URL outside it, gives "index.html".
    url = url.substr(0, url.find_first_of("?#"));
    std::string_view path = origin.contains(url) ? url.substr(origin.origin().size()) : std::string_view{};
    if (path.ends_with('/')) path.remove_suffix(1);
    const std::string decoded = decode_url_text(path);
    return decoded.empty() ? "index.html" : decoded.substr(1);
}

std::string asset_key(std::string_view path) {
    std::string key;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find_first_of("/\\"), path.size());
        const std::string_view segment = path.substr(0, end);
        // Dropping empty and "." segments gives different spellings one key: "a//./b\c" becomes
        // "/a/b/c".
        if (!segment.empty() && segment != ".") key.append("/").append(segment);
        // Skips the separator too; the minimum keeps the last segment, which has none, from
        // running past the end.
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return key.empty() ? "/" : key;
}

HttpResponse serve_app_request(const Assets& assets, const AppOrigin& origin, const HttpRequest& request) {
    const std::string path = app_request_path(origin, request.url);
    auto hit = find_asset(assets, path);
    if (!hit) return not_found(origin, path);
    // The key that matched decides, not the path: "docs" may have been answered by "/docs.html".
    if (hit->key.ends_with(".html")) repair_html(hit->body);

    HttpResponse response;
    response.headers = {{"Content-Type", std::string(content_type_of(hit->body, path))},
                        {"Access-Control-Allow-Origin", origin.origin()}};
    // Moved only now, because the content type above is worked out from the body.
    response.body = std::move(hit->body);
    return response;
}

}  // namespace webshell
