// The loopback server that carries the local-file protocol, fetched over real sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "gtk/local_file_server.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 5'000'000;

struct Exchange {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    [[nodiscard]] std::string header(const std::string& lower_case_name) const {
        const auto found = headers.find(lower_case_name);
        return found == headers.end() ? "<none>" : found->second;
    }
};

// Sends `request` as it is to 127.0.0.1:`port` and reads the answer until the server closes.
Exchange send_request(int port, const std::string& request) {
    Exchange result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        ADD_FAILURE() << "cannot connect";
        return result;
    }
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string raw;
    std::array<char, 65536> buffer{};
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) raw.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(fd);

    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return result;
    std::istringstream head(raw.substr(0, end));
    std::string line;
    std::getline(head, line);
    result.status = std::stoi(line.substr(line.find(' ') + 1, 3));
    while (std::getline(head, line)) {
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (value.ends_with('\r')) value.pop_back();
        result.headers[name] = value;
    }
    result.body = raw.substr(end + 4);
    return result;
}

std::string encode_component(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') {
            encoded += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
            encoded += escape;
        }
    }
    return encoded;
}

class LocalFileServer : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("local_file_server_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "res");
        fs::create_directories(root_ / "outside");
        std::ofstream(root_ / "outside/secret.txt") << "secret";
        content_.resize(kFileSize);
        for (std::size_t i = 0; i < kFileSize; ++i) content_[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
        std::ofstream(root_ / "res/movie.dat", std::ios::binary) << content_;

        auto server = webshell::LocalFileServer::start(webshell::LocalFileScope({root_ / "res"}), "app://localhost");
        ASSERT_TRUE(server.ok()) << server.error().message;
        server_ = std::move(*server);
        std::smatch match;
        const std::string& base = server_->base_url();
        ASSERT_TRUE(std::regex_match(base, match, std::regex("http://127\\.0\\.0\\.1:(\\d+)/([0-9a-f]{64})/")))
            << base;
        port_ = std::stoi(match[1]);
        token_ = match[2];
    }
    void TearDown() override {
        server_.reset();
        fs::remove_all(root_);
    }

    // A GET of convertFileSrc(path) as the page forms it, with extra header lines.
    Exchange get(const fs::path& file, const std::string& extra_headers = {}, const std::string& method = "GET") {
        return send_request(port_, method + " /" + token_ + "/asset/" + encode_component(file.string()) +
                                   " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n" + extra_headers +
                                   "\r\n");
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
    EXPECT_TRUE(whole.body == content_);

    const Exchange from_start = get(root_ / "res/movie.dat", "Range: bytes=0-\r\n");
    EXPECT_EQ(from_start.status, 206);
    EXPECT_EQ(from_start.header("content-range"), "bytes 0-4999999/5000000");
    EXPECT_EQ(from_start.header("accept-ranges"), "bytes");
    EXPECT_EQ(from_start.header("access-control-expose-headers"), "content-range");
    EXPECT_TRUE(from_start.body == content_);

    const Exchange middle = get(root_ / "res/movie.dat", "Range: bytes=1500000-3700000\r\n");
    EXPECT_EQ(middle.status, 206);
    EXPECT_TRUE(middle.body == content_.substr(1'500'000, 2'200'001));

    const Exchange beyond = get(root_ / "res/movie.dat", "Range: bytes=5000000-\r\n");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("content-range"), "bytes */5000000");
    EXPECT_EQ(beyond.header("access-control-allow-origin"), "<none>");

    const Exchange head = get(root_ / "res/movie.dat", "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(kFileSize));
    EXPECT_TRUE(head.body.empty());
}

TEST_F(LocalFileServer, RefusesWhatTheScopeDoesNotHold) {
    const Exchange outside = get(root_ / "outside/secret.txt");
    EXPECT_EQ(outside.status, 403);
    EXPECT_TRUE(outside.body.empty());
    EXPECT_EQ(get(root_ / "res/../outside/secret.txt").status, 403);
    const Exchange missing = get(root_ / "res/missing.dat");
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body, "No such file or directory");
}

TEST_F(LocalFileServer, AnswersOnlyTheTokenAndTheLoopbackHost) {
    const std::string path = "/asset/" + encode_component((root_ / "res/movie.dat").string());
    const std::string wrong_token(64, '0');
    struct Case {
        std::string name;
        std::string request;
    };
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
    }
    EXPECT_EQ(send_request(port_, "GET /" + token_ + path + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n\r\n")
                  .status,
              200);
}

TEST_F(LocalFileServer, DropsTheConnectionWhenTheFileShrinksMidAnswer) {
    const fs::path file = root_ / "res/shrinking.dat";
    std::ofstream(file, std::ios::binary) << std::string(64'000'000, 'x');
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
    fs::resize_file(file, 1000);
    while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) received += n;
    ::close(fd);
    EXPECT_EQ(n, 0) << "the server should close the connection, not leave it hanging";
    EXPECT_LT(received, 64'000'000);
}

TEST(LocalFileServerLifetime, StopsRightAfterStarting) {
    for (int i = 0; i < 3; ++i) {
        auto server = webshell::LocalFileServer::start(webshell::LocalFileScope({"/nonexistent"}), "app://localhost");
        ASSERT_TRUE(server.ok()) << server.error().message;
    }
}

}  // namespace
