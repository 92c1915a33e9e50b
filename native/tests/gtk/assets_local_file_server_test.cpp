// The loopback server that carries the local-file protocol, fetched over real sockets.
#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "gtk/local_file_server.hpp"

namespace {

namespace fs = std::filesystem;

// At most 65,536 bytes come per read, so a whole answer takes at least 77 reads. The ranges in the
// tests follow from this number: the last byte has index 4999999, and 5000000 is the first one
// outside.
constexpr std::size_t kFileSize = 5'000'000;

// One parsed answer. The readers below return a default one, with status 0, when no complete head
// arrived, so that the caller's status expectation fails.
struct Exchange {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    [[nodiscard]] std::string header(const std::string& lower_case_name) const {
        const auto found = headers.find(lower_case_name);
        return found == headers.end() ? "<none>" : found->second;
    }
};

// Parses an answer's head ("HTTP/1.1 200 OK\r\n...\r\n\r\n" without its blank line).
Exchange parse_head(const std::string& head) {
    Exchange result;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    // Takes the three characters after the first space: "HTTP/1.1 206 Partial Content" gives 206.
    result.status = std::stoi(line.substr(line.find(' ') + 1, 3));
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive in HTTP, so they are folded once here. The unsigned
        // char parameter keeps the argument of tolower in its valid range for bytes above 127.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // getline splits at '\n' alone, so the '\r' of a line ending is still there. The last line
        // has none, because the callers cut the head before its "\r\n\r\n".
        if (value.ends_with('\r')) value.pop_back();
        // A header that comes twice keeps its later value.
        result.headers[name] = value;
    }
    return result;
}

// One client connection to 127.0.0.1:`port`; every read gives up after 30 s, so that a server
// that never answers fails the test instead of hanging it.
class Client {
public:
    // kLater makes the socket, and so takes its file descriptor, but leaves connecting to a call
    // of connect_now.
    enum Connecting { kNow, kLater };

    explicit Client(int port, Connecting when = kNow)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(port) {
        const timeval timeout{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (when == kNow) connect_now();
    }
    void connect_now() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Kept so that receive_more fails at once when there is no connection, instead of reading
        // from an unconnected socket.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        EXPECT_TRUE(connected_) << "cannot connect";
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(const std::string& text) {
        // MSG_NOSIGNAL turns sending to a closed connection into an error return; without it
        // SIGPIPE would end the whole test process.
        EXPECT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    void close() {
        // Leaves -1 behind, so that a second close, such as the destructor's, does not hit a
        // descriptor number that has been given out again.
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }
    // With little room on this side, the server soon has to wait for the client to read when the
    // answer is large.
    void shrink_receive_buffer() {
        const int size = 65'536;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }

    // One answer, its body as long as its Content-Length says (none for a HEAD request);
    // status 0 when the connection ends before the head does.
    Exchange read_answer(bool head_only = false) {
        std::size_t end;
        // The bytes can arrive in any split, and the previous read may have brought part of this
        // answer already, so the buffer is searched first and more is received only while it holds
        // no blank line.
        while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
            if (!receive_more()) return {};
        }
        Exchange answer = parse_head(buffered_.substr(0, end));
        buffered_.erase(0, end + 4);
        const std::size_t length = head_only ? 0 : std::stoull(answer.header("content-length"));
        while (buffered_.size() < length && receive_more()) {
        }
        // Bytes beyond the length belong to the next answer and stay buffered, which is what lets
        // two answers sent back to back be read one by one. If the connection ended early, the
        // body is as long as what came.
        answer.body = buffered_.substr(0, length);
        buffered_.erase(0, answer.body.size());
        return answer;
    }
    // Everything until the server closes, with the bytes not yet taken by read_answer.
    std::string read_until_closed() {
        while (receive_more()) {
        }
        return std::exchange(buffered_, {});
    }
    // Whether the server has closed the connection: the next read sees its end, not a
    // timeout, and finds no bytes.
    bool closed_by_server() {
        // receive_more returns false both for an orderly close, where recv gives 0, and for a
        // timeout or a reset, where it gives -1; last_receive_ tells them apart. Read the expected
        // answer in full first, as leftover bytes make the result false.
        const bool ended = !receive_more() && last_receive_ == 0;
        return ended && buffered_.empty();
    }

private:
    bool receive_more() {
        std::array<char, 65536> buffer{};
        last_receive_ = connected_ ? ::recv(fd_, buffer.data(), buffer.size(), 0) : -1;
        if (last_receive_ <= 0) return false;
        buffered_.append(buffer.data(), static_cast<std::size_t>(last_receive_));
        return true;
    }

    int fd_;
    int port_;
    bool connected_ = false;
    ssize_t last_receive_ = 0;
    std::string buffered_;
};

// Sends `request` on a connection of its own and reads the answer until the server closes.
Exchange send_request(int port, const std::string& request) {
    Client client(port);
    client.send(request);
    // The request itself has to ask for the close, as get does with "Connection: close"; otherwise
    // this goes on until the server gives up the connection or the 30 s read timeout passes.
    const std::string raw = client.read_until_closed();
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return {};
    Exchange result = parse_head(raw.substr(0, end));
    // Everything after the head counts as body, without a cut at Content-Length, so that surplus
    // bytes show up when a test compares the body.
    result.body = raw.substr(end + 4);
    return result;
}

// The sockets that this process has open.
int open_sockets() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The link of a socket reads "socket:[inode]". An entry that is gone by the time it is
        // read, such as one closed by another thread, yields an error and an empty path and is not
        // counted.
        if (fs::read_symlink(entry.path(), error).string().starts_with("socket:")) ++count;
    }
    return count;
}

// The number that the next file descriptor of this process would get.
int lowest_free_descriptor() {
    // dup gives the lowest number not in use, which is the one that the next accept or open would
    // get as well. Descriptor 0 has to be open for this.
    const int free = ::dup(0);
    ::close(free);
    return free;
}

// Polls `condition` until it holds or 30 s have passed; what it says last.
bool eventually(const std::function<bool()>& condition) {
    // The steady clock does not jump when the system time is set, so the wait keeps its length.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asked once more after the loop, so that a change during the last sleep still counts. The
    // condition must therefore bear being evaluated again after it has held.
    return condition();
}

// Percent-encodes each byte except ASCII letters, digits, '.', '-' and '_'. Slashes are encoded
// too, so a whole path makes one segment of the URL: "/tmp/a b" becomes "%2Ftmp%2Fa%20b".
std::string encode_component(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') {
            encoded += c;
        } else {
            // Room for '%', two hex digits and the terminating zero. The cast below keeps a byte
            // above 127 from being extended to a negative int, which would print as eight digits:
            // byte 0xC3 has to give "%C3".
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
            encoded += escape;
        }
    }
    return encoded;
}

// Gives each test a server of its own and a folder with two parts: res, which the server's scope
// holds, and outside, which it does not. The port and the token are not chosen here but read back
// from the server's base URL, and the requests are built from them.
class LocalFileServer : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder; remove_all clears what an earlier process with the same id may have left.
        root_ = fs::temp_directory_path() / ("local_file_server_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "res");
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "outside/secret.txt") << "secret";
        content_.resize(kFileSize);
        // The pattern shifts by one letter every 1000 bytes, so that a block read from a wrong
        // offset is unlikely to match. Byte 1000 is 'h', since (7000 + 1) % 26 = 7, where the
        // pattern without the shift would have 'g'.
        for (std::size_t i = 0; i < kFileSize; ++i) content_[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the server starts.
        std::ofstream(root_ / "res/movie.dat", std::ios::binary) << content_;

        // options() is virtual and is called here rather than in a constructor, so the version of
        // a derived fixture takes effect.
        auto server =
            webshell::LocalFileServer::start(webshell::LocalFileScope({root_ / "res"}), "app://localhost", options());
        // A fatal failure in SetUp skips the test body, while TearDown still runs and copes with
        // an empty server_.
        ASSERT_TRUE(server.ok()) << server.error().message;
        server_ = std::move(*server);
        std::smatch match;
        const std::string& base = server_->base_url();
        // match keeps iterators into base, so base has to live until both groups, the port and the
        // 64 hex digits of the token, have been copied out.
        ASSERT_TRUE(std::regex_match(base, match, std::regex("http://127\\.0\\.0\\.1:(\\d+)/([0-9a-f]{64})/")))
            << base;
        port_ = std::stoi(match[1]);
        token_ = match[2];
    }
    void TearDown() override {
        // The server goes before its folder does, so that it does not run on over files that are
        // being deleted.
        server_.reset();
        fs::remove_all(root_);
    }

    virtual webshell::LocalFileServerOptions options() const { return {}; }

    // A request for convertFileSrc(path) as the page forms it, with extra header lines.
    std::string request(const fs::path& file, const std::string& extra_headers = {},
                        const std::string& method = "GET") const {
        // Each line in extra_headers has to bring its own "\r\n"; the one added last makes the
        // blank line that ends the head.
        return method + " /" + token_ + "/asset/" + encode_component(file.string()) + " HTTP/1.1\r\nHost: " + host() +
               "\r\n" + extra_headers + "\r\n";
    }
    // The same on a connection of its own that the server closes after the answer.
    Exchange get(const fs::path& file, const std::string& extra_headers = {}, const std::string& method = "GET") {
        return send_request(port_, request(file, "Connection: close\r\n" + extra_headers, method));
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    fs::path root_;
    std::string content_;
    std::unique_ptr<webshell::LocalFileServer> server_;
    int port_ = 0;
    std::string token_;
};

TEST_F(LocalFileServer, StreamsTheWholeFileAndWholeRanges) {
    const Exchange whole = get(root_ / "res/movie.dat");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("content-length"), std::to_string(kFileSize));
    EXPECT_EQ(whole.header("access-control-allow-origin"), "app://localhost");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both five-megabyte strings on a
    // failure.
    EXPECT_TRUE(whole.body == content_);

    const Exchange from_start = get(root_ / "res/movie.dat", "Range: bytes=0-\r\n");
    EXPECT_EQ(from_start.status, 206);
    EXPECT_EQ(from_start.header("content-range"), "bytes 0-4999999/5000000");
    EXPECT_EQ(from_start.header("accept-ranges"), "bytes");
    EXPECT_EQ(from_start.header("access-control-expose-headers"), "content-range");
    EXPECT_TRUE(from_start.body == content_);

    const Exchange middle = get(root_ / "res/movie.dat", "Range: bytes=1500000-3700000\r\n");
    EXPECT_EQ(middle.status, 206);
    // Both ends of a range belong to it: 3700000 - 1500000 + 1 = 2,200,001 bytes.
    EXPECT_TRUE(middle.body == content_.substr(1'500'000, 2'200'001));

    // Starts one past the last byte, so nothing can be delivered, and the answer names the total
    // size in place of a range.
    const Exchange beyond = get(root_ / "res/movie.dat", "Range: bytes=5000000-\r\n");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("content-range"), "bytes */5000000");
    EXPECT_EQ(beyond.header("access-control-allow-origin"), "<none>");

    const Exchange head = get(root_ / "res/movie.dat", "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(kFileSize));
    EXPECT_TRUE(head.body.empty());
}

TEST_F(LocalFileServer, RefusesWhatTheScopeDoesNotHoldSoThatThePageSeesTheStatus) {
    struct Case {
        fs::path file;
        int status;
        std::string body;
    };
    // A parent step is refused even where the path leads back into res, as in the third row, and
    // so is a relative path. A missing file inside the scope gets past the scope check and fails
    // on opening, with the system's message as the body.
    const std::vector<Case> cases{
        {root_ / "outside/secret.txt", 403, ""},
        {root_ / "res/../outside/secret.txt", 403, ""},
        {root_ / "res/../res/movie.dat", 403, ""},
        {"res/movie.dat", 403, ""},
        {root_ / "res/missing.dat", 500, "No such file or directory"},
    };
    for (const auto& [file, status, body] : cases) {
        const Exchange answer = get(file);
        EXPECT_EQ(answer.status, status) << file;
        EXPECT_EQ(answer.body, body) << file;
        // A browser keeps the status of a cross-origin answer from the page's script unless this
        // header allows the origin, so refusals need it as much as successes do.
        EXPECT_EQ(answer.header("access-control-allow-origin"), "app://localhost") << file;
    }
}

TEST_F(LocalFileServer, AnswersOnlyTheTokenAndTheLoopbackHost) {
    const std::string path = "/asset/" + encode_component((root_ / "res/movie.dat").string());
    const std::string wrong_token(64, '0');
    struct Case {
        std::string name;
        std::string request;
    };
    // The rows leave the head open; the loop adds "Connection: close" and the blank line. The row
    // without a Host header uses HTTP/1.0, where that header is not required, so that it is
    // refused for the host and not as a malformed request.
    const std::vector<Case> cases{
        {"no token", "GET " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n"},
        {"wrong token", "GET /" + wrong_token + path + " HTTP/1.1\r\nHost: " + host() + "\r\n"},
        {"token cut short", "GET /" + token_.substr(0, 63) + path + " HTTP/1.1\r\nHost: " + host() + "\r\n"},
        {"other protocol", "GET /" + token_ + "/other/x HTTP/1.1\r\nHost: " + host() + "\r\n"},
        {"wrong host", "GET /" + token_ + path + " HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) + "\r\n"},
        {"localhost", "GET /" + token_ + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n"},
        {"no host", "GET /" + token_ + path + " HTTP/1.0\r\n"},
        {"wrong token, parent step", "GET /" + wrong_token + "/asset/%2Fa%2F..%2Fb HTTP/1.1\r\nHost: " + host() + "\r\n"},
    };
    for (const auto& [name, request] : cases) {
        const Exchange answer = send_request(port_, request + "Connection: close\r\n\r\n");
        EXPECT_EQ(answer.status, 403) << name;
        EXPECT_TRUE(answer.body.empty()) << name;
        EXPECT_EQ(answer.header("access-control-allow-origin"), "app://localhost") << name;
    }
    // The counterpart to the rows above: the same form of request with the right token and host is
    // answered, so the refusals come from what each row changes.
    EXPECT_EQ(send_request(port_, "GET /" + token_ + path + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n")
                  .status,
              200);
}

TEST_F(LocalFileServer, DropsTheConnectionWhenTheFileShrinksMidAnswer) {
    const fs::path file = root_ / "res/shrinking.dat";
    // Far more than the socket buffers normally take in, so that the server is still sending when
    // the file is cut.
    std::ofstream(file, std::ios::binary) << std::string(64'000'000, 'x');
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, because the receive window offered in the handshake depends on it.
    const int small_buffer = 65'536;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /" + token_ + "/asset/" + encode_component(file.string()) +
                                " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::array<char, 65536> buffer{};
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    ASSERT_GT(n, 0);
    long long received = n;
    // The first bytes have arrived, so the head is out and its Content-Length can no longer be
    // changed: the server cannot keep its promise, and ending the connection is the one way left
    // to tell the client.
    fs::resize_file(file, 1000);
    while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) received += n;
    ::close(fd);
    // recv gives 0 for an orderly close, and -1 if the 10 s timeout passes or the connection is
    // reset.
    EXPECT_EQ(n, 0) << "the server should close the connection, not leave it hanging";
    EXPECT_LT(received, 64'000'000);
}

TEST_F(LocalFileServer, CarriesSeveralRequestsOnOneConnection) {
    Client client(port_);
    client.send(request(root_ / "res/movie.dat", "Range: bytes=0-9\r\n"));
    const Exchange first = client.read_answer();
    EXPECT_EQ(first.status, 206);
    EXPECT_EQ(first.body, content_.substr(0, 10));
    // Two requests in one write, a HEAD among them: answered in order on the same connection.
    client.send(request(root_ / "res/movie.dat", "", "HEAD") +
                request(root_ / "res/movie.dat", "Range: bytes=4999990-\r\n"));
    // The argument matters here: without it the start of the following answer would be taken for
    // the body of this one.
    const Exchange head = client.read_answer(true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(kFileSize));
    const Exchange last = client.read_answer();
    EXPECT_EQ(last.status, 206);
    // An open range runs to the end of the file, here the ten bytes 4999990 to 4999999.
    EXPECT_EQ(last.body, content_.substr(4'999'990));
    client.send(request(root_ / "res/movie.dat", "Range: bytes=5-6\r\nConnection: close\r\n"));
    EXPECT_EQ(client.read_answer().body, content_.substr(5, 2));
    EXPECT_TRUE(client.closed_by_server());
}

TEST_F(LocalFileServer, RefusesMalformedRequestsAndClosesTheConnection) {
    const std::string target = "/" + token_ + "/asset/" + encode_component((root_ / "res/movie.dat").string());
    const std::string host_line = "Host: " + host() + "\r\n";
    struct Case {
        std::string name;
        std::string request;
    };
    // Apart from the first row, each carries the right token and target, so that a 400 cannot be
    // mistaken for the 403 of a wrong token. The last row never sends a blank line, so its refusal
    // has to come before the head is complete.
    const std::vector<Case> cases{
        {"no request line", "\r\n\r\n"},
        {"no version", "GET " + target + "\r\n" + host_line + "\r\n"},
        {"unknown version", "GET " + target + " HTTP/2.0\r\n" + host_line + "\r\n"},
        {"two spaces", "GET  " + target + " HTTP/1.1\r\n" + host_line + "\r\n"},
        {"header without a colon", "GET " + target + " HTTP/1.1\r\n" + host_line + "Range bytes=0-1\r\n\r\n"},
        {"space before the colon", "GET " + target + " HTTP/1.1\r\n" + host_line + "Range : bytes=0-1\r\n\r\n"},
        {"folded header", "GET " + target + " HTTP/1.1\r\n" + host_line + "Range: bytes=0-1\r\n 2\r\n\r\n"},
        {"two Host headers", "GET " + target + " HTTP/1.1\r\n" + host_line + host_line + "\r\n"},
        {"a body by length", "GET " + target + " HTTP/1.1\r\n" + host_line + "Content-Length: 4\r\n\r\nabcd"},
        {"a chunked body",
         "GET " + target + " HTTP/1.1\r\n" + host_line + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"a head that never ends", "GET " + target + " HTTP/1.1\r\n" + host_line + "X: " + std::string(40'000, 'x')},
    };
    for (const auto& [name, text] : cases) {
        Client client(port_);
        client.send(text);
        const Exchange answer = client.read_answer();
        EXPECT_EQ(answer.status, 400) << name;
        EXPECT_EQ(answer.header("access-control-allow-origin"), "app://localhost") << name;
        // After a malformed head it is unclear where a next request would begin; "abcd" from the
        // body row could be read as one. An orderly end is expected, so a reset, which closing
        // with unread input can cause, fails here as well.
        EXPECT_TRUE(client.closed_by_server()) << name;
    }
}

TEST_F(LocalFileServer, LeavesNoConnectionOpenThatTheClientClosed) {
    // Server and clients live in one process, so an open connection counts twice, once for each
    // end. The server's own sockets are in this number already and cancel out below.
    const int before = open_sockets();
    for (int round = 0; round < 40; ++round) {
        {  // a keep-alive answer, then the client closes
            Client client(port_);
            client.send(request(root_ / "res/movie.dat", "Range: bytes=0-99\r\n"));
            EXPECT_EQ(client.read_answer().status, 206);
        }
        {  // a refused request, then the client closes
            Client client(port_);
            client.send("GET /asset/x HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
            EXPECT_EQ(client.read_answer().status, 403);
        }
        {  // a download given up after its first bytes
            Client client(port_);
            client.shrink_receive_buffer();
            client.send(request(root_ / "res/movie.dat"));
            // Reads the head and leaves the body, so the client closes while the server still has
            // most of the file to send.
            EXPECT_EQ(client.read_answer(true).status, 200);
        }
        {  // half a request
            Client client(port_);
            client.send("GET /" + token_);
        }
        Client silent(port_);  // no request at all
    }
    // The server notices the closed clients in its own time, so the count is polled rather than
    // checked once.
    EXPECT_TRUE(eventually([&] { return open_sockets() == before; }))
        << open_sockets() - before << " sockets are left open";
}

// Counts the warnings that contain `text` while it lives.
class WarningCounter {
public:
    explicit WarningCounter(std::string text) : text_(std::move(text)) {
        // GLib keeps the address of this object until the destructor removes the handler, so the
        // counter must not move. The null domain stands for messages logged without a domain of
        // their own.
        handler_ = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, on_warning, this);
    }
    ~WarningCounter() { g_log_remove_handler(nullptr, handler_); }
    [[nodiscard]] int count() const { return count_; }

private:
    static void on_warning(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
        auto* counter = static_cast<WarningCounter*>(self);
        if (std::string_view(message).find(counter->text_) != std::string_view::npos) ++counter->count_;
    }
    std::string text_;
    guint handler_ = 0;
    // Atomic because the handler runs on whichever thread logs, while the test reads the count
    // from its own.
    std::atomic<int> count_{0};
};

TEST_F(LocalFileServer, AcceptsAgainOnceTheProcessHasFileDescriptorsToSpare) {
    // Client sockets made first, so that the only descriptors still wanted are the server's.
    Client first(port_, Client::kLater);
    Client second(port_, Client::kLater);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const WarningCounter failures("cannot accept");
    rlimit exhausted = saved;
    // The limit is one above the highest number that may be given out. If 12 is the lowest free
    // descriptor, a limit of 12 allows 0 to 11, which are all taken. Descriptors that are already
    // open go on working.
    exhausted.rlim_cur = static_cast<rlim_t>(lowest_free_descriptor());  // no new descriptor at all
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    // Connecting succeeds although the server cannot accept: the kernel completes the handshake
    // and keeps the connection in the listen queue.
    first.connect_now();
    second.connect_now();
    const bool refused = eventually([&] { return failures.count() > 0; });
    // Restored before anything is asserted about the outcome, because a failed assertion leaves
    // the test and the rest of the process would have to go on without new descriptors. Only the
    // soft limit was lowered, so it may be raised again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(refused) << "the server never ran out of descriptors";
    for (Client* client : {&first, &second}) {
        // These two connections were made during the shortage and waited in the queue; they have
        // to be answered without connecting anew.
        client->send(request(root_ / "res/movie.dat", "Range: bytes=0-9\r\n"));
        EXPECT_EQ(client->read_answer().body, content_.substr(0, 10));
    }
    EXPECT_EQ(get(root_ / "res/movie.dat", "Range: bytes=0-9\r\n").body, content_.substr(0, 10)) << "a new connection";
    // Read after the recovery, so that repeated attempts during the shortage would show as further
    // warnings.
    EXPECT_EQ(failures.count(), 1) << "one warning for the whole shortage";
}

// A server that closes idle connections after a fifth of a second.
class LocalFileServerShortIdle : public LocalFileServer {
protected:
    webshell::LocalFileServerOptions options() const override {
        return {.idle_timeout = std::chrono::milliseconds(200)};
    }
};

TEST_F(LocalFileServerShortIdle, ClosesConnectionsThatWaitTooLongForARequest) {
    Client silent(port_);
    Client half_a_request(port_);
    half_a_request.send("GET /" + token_ + "/asset/");
    Client after_an_answer(port_);
    after_an_answer.send(request(root_ / "res/movie.dat", "Range: bytes=0-0\r\n"));
    EXPECT_EQ(after_an_answer.read_answer().status, 206);
    // All three states count as waiting for a request: nothing sent, a head without its end, and a
    // finished answer with no successor. A connection that stayed open would run into the client's
    // 30 s timeout and give false.
    EXPECT_TRUE(silent.closed_by_server());
    EXPECT_TRUE(half_a_request.closed_by_server());
    EXPECT_TRUE(after_an_answer.closed_by_server());
}

TEST_F(LocalFileServerShortIdle, KeepsAnsweringAClientThatPausesReading) {
    Client client(port_);
    client.shrink_receive_buffer();
    // The body is far larger than the client's receive buffer, so sending can stall during the
    // pause. The idle limit is for waiting on a request and must not cut off an answer under way.
    client.send(request(root_ / "res/movie.dat"));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // five idle timeouts without reading
    const Exchange answer = client.read_answer();
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body == content_);
}

TEST(LocalFileServerLifetime, StopsRightAfterStarting) {
    for (int i = 0; i < 3; ++i) {
        // Destroyed at the end of each round without a connection ever made, so stopping must not
        // wait for one. The scope's folder need not exist for the start to succeed.
        auto server = webshell::LocalFileServer::start(webshell::LocalFileScope({"/nonexistent"}), "app://localhost");
        ASSERT_TRUE(server.ok()) << server.error().message;
    }
}

}  // namespace
