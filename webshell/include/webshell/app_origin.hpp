// The in-process origin: the program's own pages, answered from its asset table.
#pragma once

#include <string>
#include <string_view>

#include "webshell/assets.hpp"
#include "webshell/http.hpp"

namespace webshell {

// The scheme and host of the in-process origin, e.g. "app" and "localhost".
struct AppOrigin {
    std::string scheme = "app";
    std::string host = "localhost";

    // "app://localhost"
    [[nodiscard]] std::string origin() const { return scheme + "://" + host; }
    // Whether `url` lies on this origin.
    [[nodiscard]] bool contains(std::string_view url) const;
};

// The path a request URL asks for: without query and fragment, one trailing "/" and the
// leading "/", percent-decoded (invalid UTF-8 as U+FFFD); "index.html" when nothing is left
// or the URL lies on another host.
std::string app_request_path(const AppOrigin& origin, std::string_view url);

// "/" and the path's segments joined by "/": "/" and "\" both separate, empty and "."
// segments vanish.
std::string asset_key(std::string_view path);

// Answers one request of the in-process origin from the asset table: the asset, else the
// path + ".html", the path + "/index.html", then "index.html"; 200 with the whole asset
// (Range is ignored), or 500 when even the page document is missing.
HttpResponse serve_app_request(const Assets& assets, const AppOrigin& origin, const HttpRequest& request);

}  // namespace webshell
