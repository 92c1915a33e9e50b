// The local-file server's throughput for one large file, fetched the way a video element
// asks for it (a range from byte 0 to the end), beside reading the same file with cat.
//
//   local_file_bench [FILE]   (without FILE: a 512 MB file of its own in the temp folder)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gtk/local_file_server.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string encode_component(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') {
            encoded += c;
        } else {
            std::array<char, 4> escape{};
            std::snprintf(escape.data(), escape.size(), "%%%02X", static_cast<unsigned char>(c));
            encoded += escape.data();
        }
    }
    return encoded;
}

// Sends one request and counts the bytes of the answer; -1 when the connection fails.
long long fetch(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    std::vector<char> buffer(1 << 20);
    long long total = 0;
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) total += n;
    ::close(fd);
    return total;
}

fs::path make_file(const fs::path& folder, std::size_t size) {
    const fs::path path = folder / "large.dat";
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t written = 0; written < size; written += block.size() * 8) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::temp_directory_path() / ("local_file_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = argc > 1 ? fs::canonical(argv[1]) : make_file(folder, std::size_t{512} << 20);
    const auto size = fs::file_size(file);
    const double megabytes = static_cast<double>(size) / 1e6;

    auto server = webshell::LocalFileServer::start(webshell::LocalFileScope({file.parent_path()}), "app://localhost");
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().message.c_str());
        return 1;
    }
    const std::string base = (*server)->base_url();  // http://127.0.0.1:PORT/TOKEN/
    const std::string host = base.substr(7, base.find('/', 7) - 7);
    const int port = std::stoi(host.substr(host.find(':') + 1));
    const std::string request = "GET " + base.substr(7 + host.size()) + "asset/" + encode_component(file.string()) +
                                " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=0-\r\nConnection: close\r\n\r\n";
    const std::string cat = "cat '" + file.string() + "' > /dev/null";

    std::printf("file: %s, %.1f MB (warm page cache, best of 3)\n", file.c_str(), megabytes);
    double server_best = 1e9;
    double cat_best = 1e9;
    if (std::system(cat.c_str()) != 0) return 1;  // warms the cache for both
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        const long long received = fetch(port, request);
        server_best = std::min(server_best, seconds_since(start));
        if (received < static_cast<long long>(size)) {
            std::fprintf(stderr, "short answer: %lld bytes\n", received);
            return 1;
        }
        start = Clock::now();
        if (std::system(cat.c_str()) != 0) return 1;
        cat_best = std::min(cat_best, seconds_since(start));
    }
    std::printf("local-file server, range 0-:  %8.1f MB/s  (%.3f s)\n", megabytes / server_best, server_best);
    std::printf("cat FILE > /dev/null:          %8.1f MB/s  (%.3f s)\n", megabytes / cat_best, cat_best);
    server->reset();
    fs::remove_all(folder);
    return 0;
}
