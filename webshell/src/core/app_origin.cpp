#include "webshell/app_origin.hpp"

namespace webshell {

bool AppOrigin::contains(std::string_view url) const {
    const std::string root = origin();
    return url.starts_with(root) && (url.size() == root.size() || url[root.size()] == '/');
}

namespace {

std::string request_path(const AppOrigin& origin, std::string_view url) {
    if (!origin.contains(url)) return {};
    std::string_view path = url.substr(origin.origin().size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);
    if (path.starts_with('/')) path.remove_prefix(1);
    return path.empty() ? "index.html" : std::string(path);
}

}  // namespace

HttpResponse serve_app_request(const Assets& assets, const AppOrigin& origin, const HttpRequest& request) {
    const std::string path = request_path(origin, request.url);
    auto body = assets.get("/" + path);
    if (!body) body = assets.get("/index.html");
    HttpResponse response;
    if (!body) {
        const std::string text = "asset not found: " + path;
        response.status = 500;
        response.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", origin.origin()}};
        response.body.assign(text.begin(), text.end());
        return response;
    }
    const bool html = path.ends_with(".html") || path == "index.html";
    const bool script = path.ends_with(".js");
    const bool css = path.ends_with(".css");
    const char* type = script ? "text/javascript" : css ? "text/css" : html ? "text/html" : "application/octet-stream";
    response.headers = {{"Content-Type", type}, {"Access-Control-Allow-Origin", origin.origin()}};
    response.body = std::move(*body);
    return response;
}

}  // namespace webshell
