// Plain request and answer values for the shell's protocols, so that serving is a function
// from one to the other and the backend only carries bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name`, compared without regard to case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;  // the full URL as the web view asked for it
    Headers headers;
};

struct HttpResponse {
    int status = 200;
    Headers headers;
    std::vector<std::uint8_t> body;
};

}  // namespace webshell
