/*
 * Checks the HTTP side of the loopback server on plain strings and structs, without opening a
 * socket. The steps are tested one by one: finding where a head ends, parsing it strictly, writing
 * a response head, and answering a parsed request through the gate and the file scope.
 */
#include "webshell/loopback_http.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using webshell::LocalFileResponse;
using webshell::RequestHead;
using namespace std::string_literals;

TEST(RequestHead, ParsesWhatTheWebViewSends) {
    const std::string text =
        "GET /t0k/asset/%2Fa%20b.mp4?x=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nRange:  bytes=0-\t\r\n"
        "Accept-Encoding: identity\r\nX-Empty:\r\n\r\n";
    const auto head = webshell::parse_request_head(text);
    ASSERT_TRUE(head.ok()) << head.error().message;
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->target, "/t0k/asset/%2Fa%20b.mp4?x=1");
    // path() cuts the query off and leaves the percent escapes as they are.
    EXPECT_EQ(head->path(), "/t0k/asset/%2Fa%20b.mp4");
    // Names match without regard to case, and the spaces and tab around the value are trimmed.
    EXPECT_EQ(webshell::find_header(head->headers, "range"), "bytes=0-");
    // Present but empty, which differs from missing.
    EXPECT_EQ(webshell::find_header(head->headers, "x-empty"), "");
    EXPECT_TRUE(head->keep_alive);
}

TEST(RequestHead, KeepsTheConnectionOnlyWhereTheClientLetsIt) {
    // Entries of the Connection list are compared whole and without regard to case, so CLOSE
    // counts and closed does not. An HTTP/1.0 connection is not kept even when the client asks for
    // it.
    const std::vector<std::pair<std::string, bool>> cases{
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: Keep-Alive, CLOSE\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: closed\r\n\r\n", true},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
        {"HEAD / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
    };
    for (const auto& [text, keep_alive] : cases) {
        const auto head = webshell::parse_request_head(text);
        ASSERT_TRUE(head.ok()) << text << head.error().message;
        EXPECT_EQ(head->keep_alive, keep_alive) << text;
    }
}

TEST(RequestHead, RefusesWhatItCannotFrameWithCertainty) {
    // The flaws include bare line feeds, a head that never ends, an unknown version, spaces or
    // control bytes where none belong, a folded line and a second Host. A request that announces a
    // body is refused too, though Content-Length: 0 passes above. The head with a NUL needs the s
    // suffix, or it would end there.
    const std::vector<std::string> heads{
        "GET / HTTP/1.1\nHost: h\n\n",
        "GET / HTTP/1.1\r\nHost: h\n\r\n",
        "GET / HTTP/1.1\r\nHost: h\r\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: h\r\n",
        "\r\n",
        "GET /\r\n\r\n",
        "GET / HTTP/1.2\r\n\r\n",
        "GET / http/1.1\r\n\r\n",
        "G(T / HTTP/1.1\r\n\r\n",
        " GET / HTTP/1.1\r\n\r\n",
        "GET /a\x01 HTTP/1.1\r\n\r\n",
        "GET /\xc3\xa9 HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost : h\r\n\r\n",
        "GET / HTTP/1.1\r\n: h\r\n\r\n",
        "GET / HTTP/1.1\r\nNo colon\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: h\r\n folded\r\n\r\n",
        "GET / HTTP/1.1\r\nX: a\0b\r\n\r\n"s,
        "GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n",
        "GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\n",
        "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
    };
    for (const auto& text : heads) {
        EXPECT_FALSE(webshell::parse_request_head(text).ok()) << testing::PrintToString(text);
    }
}

TEST(RequestHead, EndsAtTheFirstEmptyLine) {
    // nullopt means that the head is not complete yet.
    EXPECT_EQ(webshell::request_head_length("GET / HTTP/1.1\r\nHost: h\r\n"), std::nullopt);
    EXPECT_EQ(webshell::request_head_length("GET / HTTP/1.1\r\n\r"), std::nullopt);
    // The request line's 14 characters and two line ends of 2 bytes make 18; the next request
    // behind them is not counted.
    EXPECT_EQ(webshell::request_head_length("GET / HTTP/1.1\r\n\r\nGET /next"), 18U);
}

TEST(ResponseHead, FramesTheBodyItCarries) {
    // The given Content-Length of 999 is replaced by the ten bytes the body holds.
    const LocalFileResponse answer{206, {{"Content-Type", "video/mp4"}, {"Content-Length", "999"}}, {"0123456789"}};
    EXPECT_EQ(webshell::response_head(answer, true),
              "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(webshell::response_head(LocalFileResponse{416, {}, {}}, false),
              "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST(LoopbackRequest, EveryRefusalButTheRangeOneTellsThePageItsStatus) {
    const fs::path folder = fs::temp_directory_path() / ("loopback_http_test_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "a.dat") << "0123456789";
    const webshell::LoopbackGate gate{"t0k", "127.0.0.1:80"};
    const webshell::LocalFileScope scope({folder});
    const std::string file = "/t0k/asset/" + (folder / "a.dat").string();
    // Adds the right Host to each request, so a refusal comes from what the case itself changes.
    const auto request = [&](std::string method, std::string target, webshell::Headers headers) {
        headers.emplace_back("Host", "127.0.0.1:80");
        return RequestHead{std::move(method), std::move(target), std::move(headers), true};
    };
    struct Case {
        std::string name;
        // A Result, so that a case can also pass in a head that failed to parse.
        webshell::Result<RequestHead> head;
        int status;
        bool allow_origin;
    };
    // The file has ten bytes, offsets 0 to 9, so bytes=10- starts just past the end and gives 416,
    // the one answer here without the allow-origin header.
    const std::vector<Case> cases{
        {"head that did not parse", webshell::make_error("bad"), 400, true},
        {"wrong token", request("GET", "/t0x/asset/" + (folder / "a.dat").string(), {}), 403, true},
        {"other method", request("POST", file, {}), 405, true},
        {"parent step", request("GET", "/t0k/asset/" + (folder / "..").string(), {}), 403, true},
        {"whole file", request("GET", file, {}), 200, true},
        {"query ignored", request("GET", file + "?v=2", {}), 200, true},
        {"head of the file", request("HEAD", file, {}), 200, true},
        {"range beyond the end", request("GET", file, {{"Range", "bytes=10-"}}), 416, false},
    };
    for (const auto& [name, head, status, allow_origin] : cases) {
        const LocalFileResponse answer = webshell::answer_loopback_request(gate, scope, "app://localhost", head);
        EXPECT_EQ(answer.status, status) << name;
        EXPECT_EQ(webshell::find_header(answer.headers, "Access-Control-Allow-Origin").has_value(), allow_origin)
            << name;
    }
    // Reached even after failed checks, since EXPECT does not return.
    fs::remove_all(folder);
}

}  // namespace
