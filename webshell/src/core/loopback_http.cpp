/*
 * Turns the raw head of an HTTP request into a checked RequestHead, picks the answer and writes
 * the head of the response. request_head_length tells where a head ends, and parse_request_head
 * takes exactly that much text, cuts it into lines and stops at the first malformed one.
 * answer_loopback_request accepts the parser's Result, errors included, and maps it to a refusal
 * or to serve_local_file. response_head then renders an answer as text. Nothing is remembered
 * between calls.
 */
#include "webshell/loopback_http.hpp"

#include <algorithm>
#include <cctype>

namespace webshell {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The cast is needed because std::isalnum is undefined for negative values, which a plain char
// above 0x7f may hold.
bool is_token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

// Visible ASCII, as a request target must be.
bool is_target(std::string_view text) {
    // Where char is signed, bytes above 0x7f are negative and fail the first test; where it is
    // unsigned, they fail the second.
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c > ' ' && c < 0x7f; });
}

// A field value may hold tabs, spaces, visible ASCII and bytes above 0x7f; no other control.
bool is_field_value(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= ' ' && byte != 0x7f);
    });
}

std::string_view trim_whitespace(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // For " a b\t" the first non-blank is at 1 and the last at 3, so 3 - 1 + 1 = 3 characters
    // remain: "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether the comma-separated `list` names `token`.
bool lists_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        // Without a further comma, find gives npos, the largest size_t, and min turns it into the
        // rest of the list. For "keep-alive, close" the first pass takes 10 characters and the
        // second trims " close" to "close".
        const std::size_t comma = std::min(list.find(','), list.size());
        if (same_ignoring_case(trim_whitespace(list.substr(0, comma)), token)) return true;
        // After the last item, comma + 1 would lie past the end; clamping it empties the list and
        // ends the loop.
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

// The lines of a head without their CR LF; a bare CR or LF anywhere is an error.
Result<std::vector<std::string_view>> split_lines(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const std::size_t end = head.find(kLineEnd);
        if (end == std::string_view::npos) return make_error("a line is not ended by CR LF");
        const std::string_view line = head.substr(0, end);
        // The search stops at the first full pair, so a stray CR or LF before it ends up inside
        // the line: "a\r\r\n" yields "a\r".
        if (line.find_first_of("\r\n") != std::string_view::npos) return make_error("a bare CR or LF in a line");
        lines.push_back(line);
        head.remove_prefix(end + kLineEnd.size());
    }
    return lines;
}

// "METHOD TARGET HTTP/1.x" with single spaces; the minor version.
Result<int> parse_request_line(std::string_view line, RequestHead& head) {
    const std::size_t first_space = line.find(' ');
    const std::size_t last_space = line.rfind(' ');
    // Equal positions mean a single space. Searching from both ends leaves any extra space inside
    // the target, where is_target rejects it: "GET /a b HTTP/1.1" gives the target "/a b".
    if (first_space == std::string_view::npos || first_space == last_space) {
        return make_error("the request line is not METHOD TARGET VERSION");
    }
    head.method = line.substr(0, first_space);
    head.target = line.substr(first_space + 1, last_space - first_space - 1);
    const std::string_view version = line.substr(last_space + 1);
    if (!is_token(head.method)) return make_error("a malformed method");
    if (!is_target(head.target)) return make_error("a malformed request target");
    if (version == "HTTP/1.1") return 1;
    if (version == "HTTP/1.0") return 0;
    return make_error("an unsupported HTTP version");
}

Result<void> parse_header_line(std::string_view line, Headers& headers) {
    if (line.front() == ' ' || line.front() == '\t') return make_error("a folded header line");
    const std::size_t colon = line.find(':');
    // The first colon divides the line, so "Host: a:80" keeps "a:80" as its value. A blank before
    // the colon, as in "Host : a", makes the name fail is_token.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
        return make_error("a malformed header line");
    }
    const std::string_view value = trim_whitespace(line.substr(colon + 1));
    if (!is_field_value(value)) return make_error("a control character in a header value");
    headers.emplace_back(line.substr(0, colon), value);
    return {};
}

// The request must consist of its head alone, with at most one Host.
Result<void> check_framing(const Headers& headers) {
    std::size_t hosts = 0;
    for (const auto& [name, value] : headers) {
        if (same_ignoring_case(name, "Transfer-Encoding")) return make_error("a request body is not accepted");
        // Only the exact text "0" passes; "00" is refused too. Nothing here reads a body, so its
        // bytes could otherwise be taken for the next request on a kept connection.
        if (same_ignoring_case(name, "Content-Length") && value != "0") {
            return make_error("a request body is not accepted");
        }
        if (same_ignoring_case(name, "Host")) ++hosts;
    }
    if (hosts > 1) return make_error("several Host headers");
    return {};
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 405: return "Method Not Allowed";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        default: return "Unknown";
    }
}

// Refusals carry the origin header as well, so that a page of that origin can read the status.
LocalFileResponse refusal(int status, std::string_view allow_origin) {
    return {status, {{"Access-Control-Allow-Origin", std::string(allow_origin)}}, {}};
}

}  // namespace

std::string_view RequestHead::path() const {
    const std::string_view whole = target;
    return whole.substr(0, std::min(whole.find_first_of("?#"), whole.size()));
}

std::optional<std::size_t> request_head_length(std::string_view received) {
    constexpr std::string_view kEnd = "\r\n\r\n";
    const std::size_t end = received.find(kEnd);
    if (end == std::string_view::npos) return std::nullopt;
    // The blank line is counted: "GET / HTTP/1.1" and two CR LF give 14 + 4 = 18. An empty
    // optional means that the end has not arrived yet.
    return end + kEnd.size();
}

Result<RequestHead> parse_request_head(std::string_view head) {
    auto lines = split_lines(head);
    if (!lines) return lines.error();
    // The shortest head has two lines, the request line and the empty one that ends it. The latter
    // is then dropped, so the loop below sees header lines only.
    if (lines->size() < 2 || !lines->back().empty()) return make_error("the head does not end with an empty line");
    lines->pop_back();

    RequestHead request;
    const auto minor_version = parse_request_line(lines->front(), request);
    if (!minor_version) return minor_version.error();
    for (auto line = std::next(lines->begin()); line != lines->end(); ++line) {
        // parse_header_line calls front(), which needs a non-empty line, so this test must come
        // first.
        if (line->empty()) return make_error("an empty header line");
        if (auto parsed = parse_header_line(*line, request.headers); !parsed) return parsed.error();
    }
    if (auto framed = check_framing(request.headers); !framed) return framed.error();
    const auto connection = find_header(request.headers, "Connection");
    // HTTP/1.1 keeps the connection unless close is listed; HTTP/1.0 does not keep it, whatever
    // its Connection header says.
    request.keep_alive = *minor_version == 1 && !(connection && lists_token(*connection, "close"));
    return request;
}

std::string response_head(const LocalFileResponse& answer, bool keep_alive) {
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(reason_phrase(answer.status));
    head += kLineEnd;
    for (const auto& [name, value] : answer.headers) {
        // Both are written below from body_length() and keep_alive; copies from the answer could
        // repeat or contradict them.
        if (same_ignoring_case(name, "Content-Length") || same_ignoring_case(name, "Connection")) continue;
        head += name + ": " + value + std::string(kLineEnd);
    }
    head += "Content-Length: " + std::to_string(answer.body_length()) + std::string(kLineEnd);
    if (!keep_alive) head += "Connection: close" + std::string(kLineEnd);
    head += kLineEnd;
    return head;
}

LocalFileResponse answer_loopback_request(const LoopbackGate& gate, const LocalFileScope& scope,
                                          std::string_view allow_origin, const Result<RequestHead>& head) {
    // The order decides which refusal wins: 400 for an unreadable head, then 403 from the gate, so
    // only an admitted request is told that its method is wrong.
    if (!head) return refusal(400, allow_origin);
    const auto host = find_header(head->headers, "Host");
    const auto url_path = gate.admit(host.value_or(""), head->path());
    if (!url_path) return refusal(403, allow_origin);
    if (head->method != "GET" && head->method != "HEAD") {
        LocalFileResponse refused = refusal(405, allow_origin);
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
    }
    // HEAD takes the same way as GET and the method is not passed on, so leaving out the body
    // falls to whoever sends the answer.
    return serve_local_file(scope, allow_origin, *url_path, head->headers);
}

}  // namespace webshell
