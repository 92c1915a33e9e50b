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

// Answers one request of the in-process origin from the asset table.
HttpResponse serve_app_request(const Assets& assets, const AppOrigin& origin,
                               const HttpRequest& request);

}  // namespace webshell
