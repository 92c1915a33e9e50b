#pragma once

#include <string>

#include "webshell/app_origin.hpp"
#include "webshell/config.hpp"
#include "webshell/result.hpp"

namespace webshell {

// The URL a window's web view opens: "index.html" is the origin's root "/", any other app path
// is joined onto the origin, and an external URL must parse.
Result<std::string> webview_start_url(const WebviewUrl& url, const AppOrigin& origin);

}  // namespace webshell
