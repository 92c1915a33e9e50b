// HTTP/1.1 as the loopback server of the local-file protocol speaks it: request heads in,
// answer heads out. The server answers GET and HEAD and accepts no request body, so a request
// is its head alone; anything it cannot frame with certainty is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/http.hpp"
#include "webshell/local_file.hpp"
#include "webshell/result.hpp"

namespace webshell {

// A request head longer than this (a long file path, percent-encoded, fits well) is refused.
inline constexpr std::size_t kMaxRequestHeadSize = 32 * 1024;

struct RequestHead {
    std::string method;
    std::string target;  // as sent: "/TOKEN/asset/%2Fhome%2Fme%2Fa.mp4"
    Headers headers;
    // Whether the client lets the connection carry another request after this one.
    bool keep_alive = true;

    // The target without its query or fragment.
    [[nodiscard]] std::string_view path() const;
};

// The length of the head at the start of `received`, up to and including the empty line that
// ends it; nothing while that line has not arrived.
std::optional<std::size_t> request_head_length(std::string_view received);

// Parses a complete head, as measured by request_head_length. Refuses lines not ended by
// CR LF, versions other than HTTP/1.0 and HTTP/1.1, folded or malformed header lines, several
// Host headers and any sign of a request body.
Result<RequestHead> parse_request_head(std::string_view head);

// The answer's status line and headers, with its Content-Length (the body's length, also for
// HEAD) and "Connection: close" when the connection ends after it.
std::string response_head(const LocalFileResponse& answer, bool keep_alive);

// The answer to one request that reached the loopback server: 400 for a head that did not
// parse, 403 for what the gate does not admit, 405 for methods other than GET and HEAD, else
// the local-file protocol's own answer. Every answer but a 416 carries
// Access-Control-Allow-Origin, so that the page sees the status of a refusal.
LocalFileResponse answer_loopback_request(const LoopbackGate& gate, const LocalFileScope& scope,
                                          std::string_view allow_origin, const Result<RequestHead>& head);

}  // namespace webshell
