// Figures of the local-file server, measured over real loopback sockets:
//   throughput  one large file fetched the way a video element asks for it (a range from
//               byte 0 to the end), beside reading the same file with cat;
//   sockets     the server's open sockets after many requests of every kind, among them
//               keep-alive connections that the client closes and downloads it abandons;
//   idle        how many idle connections the server has closed once its idle timeout passed;
//   load        how long a new request takes while 200 downloads of the large file run.
//
//   local_file_bench [--only SECTION] [FILE]
//     FILE: the large file (without it: a 512 MB file of its own in the temp folder)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtk/local_file_server.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Escapes everything but letters, digits, '.', '-' and '_'. The slash is escaped too, so a whole
// path fits into one URL segment: "/tmp/a b" becomes "%2Ftmp%2Fa%20b".
std::string encode_component(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        // The cast matters for bytes above 127: std::isalnum is undefined for a negative char.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') {
            encoded += c;
        } else {
            // Room for '%', two hex digits and the terminating zero.
            std::array<char, 4> escape{};
            std::snprintf(escape.data(), escape.size(), "%%%02X", static_cast<unsigned char>(c));
            encoded += escape.data();
        }
    }
    return encoded;
}

// A connected socket, or -1 when the server did not accept within `timeout`.
int connect_to(int port, std::chrono::milliseconds timeout) {
    // Non-blocking, so that connect() returns at once and the poll below can enforce the timeout.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the normal result here: the handshake goes on in the background.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    pollfd waiting{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // A refused connection wakes the poll as well, so SO_ERROR has to confirm that the handshake
    // succeeded.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until `fd` can be read, at most `timeout`; false when it cannot.
bool wait_readable(int fd, std::chrono::milliseconds timeout) {
    // A closed or broken connection also makes poll return 1, so true does not promise data; the
    // recv() that follows tells the cases apart.
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1;
}

bool send_all(int fd, const std::string& text) {
    // One call has to take the whole text; a partial send counts as a failure. MSG_NOSIGNAL turns
    // a closed peer into an error return, where SIGPIPE would end the process.
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads one answer whose head says how long its body is; false on a failure or a timeout.
bool read_answer(int fd, std::chrono::milliseconds timeout) {
    std::string received;
    std::array<char, 65536> buffer{};
    // Stands for "length not known yet": as the largest value it keeps the loop reading until the
    // head is complete.
    std::size_t wanted = std::string::npos;
    const auto deadline = Clock::now() + timeout;
    while (received.size() < wanted) {
        // The time left is worked out anew for each read, so an answer that trickles in cannot
        // stretch the total beyond `timeout`.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms || !wait_readable(fd, left)) return false;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero means that the server closed before the announced length had arrived.
        if (n <= 0) return false;
        received.append(buffer.data(), static_cast<std::size_t>(n));
        const std::size_t end = received.find("\r\n\r\n");
        if (wanted == std::string::npos && end != std::string::npos) {
            // The header has to lie inside the head; a match beyond `end` would be part of the
            // body.
            const std::size_t at = received.find("Content-Length: ");
            if (at == std::string::npos || at > end) return false;
            // 4 is the length of the blank line's "\r\n\r\n" and 16 that of "Content-Length: ".
            // With `end` at 100 and a body of 10 bytes, the answer is complete at 114 bytes.
            wanted = end + 4 + std::stoull(received.substr(at + 16));
        }
    }
    return true;
}

// The server under test and the requests it understands.
struct Target {
    // Owned here, so the server object lives as long as the Target that the sections borrow.
    std::unique_ptr<webshell::LocalFileServer> server;
    int port = 0;
    // Address and port together, as the Host header needs them.
    std::string host;
    std::string prefix;  // "/TOKEN/asset/"

    // `extra` holds complete header lines, each with its own "\r\n"; the last "\r\n" added here
    // ends the head. An empty `extra` gives a plain HTTP/1.1 request without a Connection header.
    std::string request(const fs::path& file, const std::string& extra) const {
        return "GET " + prefix + encode_component(file.string()) + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra +
               "\r\n";
    }
};

Target start_server(std::vector<fs::path> folders) {
    auto server = webshell::LocalFileServer::start(webshell::LocalFileScope(std::move(folders)), "app://localhost");
    // Without a server there is nothing to measure, so the program ends here.
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().message.c_str());
        std::exit(1);
    }
    Target target;
    const std::string base = (*server)->base_url();  // http://127.0.0.1:PORT/TOKEN/
    target.host = base.substr(7, base.find('/', 7) - 7);
    target.port = std::stoi(target.host.substr(target.host.find(':') + 1));
    target.prefix = base.substr(7 + target.host.size()) + "asset/";
    target.server = std::move(*server);
    return target;
}

// The process's open sockets by TCP state ("LISTEN", "CLOSE-WAIT", ...). The clients of this
// program close theirs before it counts, so what is left belongs to the server.
std::map<std::string, int> open_sockets() {
    // The index is the state number that Linux reports in tcpi_state: 1 is ESTABLISHED and 10 is
    // LISTEN. The order must not change.
    static const std::array<const char*, 12> kStates{"?",         "ESTABLISHED", "SYN-SENT", "SYN-RECV",
                                                      "FIN-WAIT-1", "FIN-WAIT-2", "TIME-WAIT", "CLOSED",
                                                      "CLOSE-WAIT", "LAST-ACK",   "LISTEN",    "CLOSING"};
    std::map<std::string, int> counts;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The link of a socket reads "socket:[inode]". Descriptors that vanish during the listing
        // give an empty path through the error overload and are skipped.
        if (!fs::read_symlink(entry.path(), error).string().starts_with("socket:")) continue;
        const int fd = std::stoi(entry.path().filename().string());
        tcp_info info{};
        socklen_t length = sizeof info;
        // The query fails on sockets of other kinds, such as Unix sockets, which are counted
        // apart.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
            ++counts["not TCP"];
        } else {
            ++counts[info.tcpi_state < kStates.size() ? kStates[info.tcpi_state] : "?"];
        }
    }
    return counts;
}

// Two ESTABLISHED and one LISTEN give "3 (2 ESTABLISHED, 1 LISTEN)"; the states come in the map's
// alphabetical order.
std::string describe(const std::map<std::string, int>& counts) {
    std::string text;
    int total = 0;
    for (const auto& [state, count] : counts) {
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + state;
        total += count;
    }
    return std::to_string(total) + " (" + text + ")";
}

// Takes its own copy of the values, because it sorts them.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Of 30 sorted values, 0.5 picks index 15 and 0.9 index 27; 1.0 would give 30, one past the
    // end, and is held at 29.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// ---- throughput ------------------------------------------------------------------------

// Sends one request and counts the bytes of the answer until the server closes; -1 on failure.
long long fetch_until_closed(int port, const std::string& request) {
    const int fd = connect_to(port, 10s);
    if (fd < 0) return -1;
    // Zero switches the socket back to blocking. Otherwise recv() would fail as soon as no data
    // was waiting, and the loop below would take that for the end.
    const int blocking = 0;
    ::ioctl(fd, FIONBIO, &blocking);
    if (!send_all(fd, request)) {
        ::close(fd);
        return -1;
    }
    std::vector<char> buffer(1 << 20);
    long long total = 0;
    // Ends on a close and on an error alike, so the caller has to compare the total with what it
    // expected. The total includes the response head.
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) total += n;
    ::close(fd);
    return total;
}

void throughput(const Target& target, const fs::path& file) {
    const auto size = fs::file_size(file);
    const double megabytes = static_cast<double>(size) / 1e6;
    // The fetch counts until the connection closes, so the request has to ask for that close.
    const std::string request = target.request(file, "Range: bytes=0-\r\nConnection: close\r\n");
    const std::string cat = "cat '" + file.string() + "' > /dev/null";
    // Larger than any real duration, so the first round replaces it.
    double server_best = 1e9;
    double cat_best = 1e9;
    if (std::system(cat.c_str()) != 0) std::exit(1);  // warms the cache for both
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        const long long received = fetch_until_closed(target.port, request);
        server_best = std::min(server_best, seconds_since(start));
        // The count includes the response head, so a complete answer is longer than the file;
        // anything below the file's size was cut off.
        if (received < static_cast<long long>(size)) {
            std::fprintf(stderr, "short answer: %lld bytes\n", received);
            std::exit(1);
        }
        start = Clock::now();
        // This time includes starting the shell and the cat process.
        if (std::system(cat.c_str()) != 0) std::exit(1);
        cat_best = std::min(cat_best, seconds_since(start));
    }
    std::printf("throughput (warm page cache, best of 3)\n");
    std::printf("  local-file server, range 0-:  %8.1f MB/s  (%.3f s)\n", megabytes / server_best, server_best);
    std::printf("  cat FILE > /dev/null:          %8.1f MB/s  (%.3f s)\n", megabytes / cat_best, cat_best);
}

// ---- sockets after many requests -------------------------------------------------------

void sockets_after_requests(const Target& target, const fs::path& file, const fs::path& small) {
    constexpr int kEach = 200;
    // One pattern of client behaviour. Without `read_whole_answer` the client waits only for the
    // first bytes and closes while the rest is still on its way.
    struct Kind {
        const char* name;
        std::string request;  // empty: connect and close without a request
        bool read_whole_answer;
    };
    const std::vector<Kind> kinds{
        {"keep-alive answer, then the client closes", target.request(small, ""), true},
        {"Connection: close", target.request(small, "Connection: close\r\n"), true},
        {"download abandoned after its first bytes", target.request(file, "Range: bytes=0-\r\n"), false},
        {"connection closed before any request", "", false},
        {"refused request (no token), client closes",
         "GET /asset/x HTTP/1.1\r\nHost: " + target.host + "\r\n\r\n", true},
    };
    // Taken before the first request, as the baseline to compare the final count with.
    const auto before = open_sockets();
    int failed = 0;
    for (const auto& kind : kinds) {
        for (int i = 0; i < kEach; ++i) {
            const int fd = connect_to(target.port, 10s);
            if (fd < 0) {
                ++failed;
                continue;
            }
            if (!kind.request.empty()) {
                // The operands run in order, so a failed send skips the wait, and each connection
                // adds at most one failure.
                const bool answered = send_all(fd, kind.request) &&
                                      (kind.read_whole_answer ? read_answer(fd, 10s) : wait_readable(fd, 10s));
                if (!answered) ++failed;
            }
            ::close(fd);
        }
    }
    // Gives the server time to notice the closed clients before its sockets are counted.
    std::this_thread::sleep_for(2s);
    std::printf("sockets after %zu requests (%d of each kind below, %d failed)\n", kinds.size() * kEach, kEach,
                failed);
    for (const auto& kind : kinds) std::printf("    %s\n", kind.name);
    std::printf("  open sockets before: %s\n", describe(before).c_str());
    std::printf("  open sockets 2 s after the last request: %s\n", describe(open_sockets()).c_str());
}

// ---- idle connections ------------------------------------------------------------------

void idle_connections(const Target& target, const fs::path& small, std::chrono::seconds wait) {
    constexpr int kEach = 500;
    std::vector<int> silent;
    std::vector<int> kept_alive;
    for (int i = 0; i < kEach; ++i) {
        if (const int fd = connect_to(target.port, 10s); fd >= 0) silent.push_back(fd);
        const int fd = connect_to(target.port, 10s);
        if (fd < 0) continue;
        // The whole answer has to be read here: leftover bytes would make the socket readable
        // later and hide the server's close from the check below.
        if (send_all(fd, target.request(small, "")) && read_answer(fd, 10s)) {
            kept_alive.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    // The wait starts after the last connection was opened, so each one has been idle for at least
    // `wait`.
    std::this_thread::sleep_for(wait);
    // Also closes the descriptors it checks, so it may run only once on each list.
    const auto closed_by_server = [](const std::vector<int>& fds) {
        int closed = 0;
        for (const int fd : fds) {
            char byte = 0;
            // A zero timeout only asks for the present state. An open idle connection has nothing
            // to read; a closed one is readable and recv() returns 0 or an error.
            if (wait_readable(fd, 0ms) && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) ++closed;
            ::close(fd);
        }
        return closed;
    };
    std::printf("idle connections closed by the server %lld s after they went idle\n",
                static_cast<long long>(wait.count()));
    const int silent_count = static_cast<int>(silent.size());
    const int kept_alive_count = static_cast<int>(kept_alive.size());
    std::printf("  no request sent:            %d of %d\n", closed_by_server(silent), silent_count);
    std::printf("  after a keep-alive answer:  %d of %d\n", closed_by_server(kept_alive), kept_alive_count);
}

// ---- a new request while 200 downloads run ---------------------------------------------

void latency_under_load(const Target& target, const fs::path& file, const fs::path& small) {
    constexpr int kDownloads = 200;
    constexpr int kSamples = 30;
    std::atomic<bool> stop{false};
    std::atomic<long long> bytes{0};
    // -1 marks a download without a first byte. Each thread writes only its own element, and the
    // vector is read after the joins, so it needs no lock.
    std::vector<double> first_byte(kDownloads, -1);
    std::vector<std::thread> downloads;
    const auto start = Clock::now();
    for (int i = 0; i < kDownloads; ++i) {
        // `i` is copied because the loop goes on changing it. The references stay valid since
        // every thread is joined before this function returns.
        downloads.emplace_back([&, i] {
            const int fd = connect_to(target.port, 60s);
            if (fd < 0) return;
            // Spreads the starting points over the file. In the 536,870,912-byte file, download 1
            // starts at 7,919,113, and download 100 at 791,911,300 modulo the size, which is
            // 255,040,388.
            const std::uint64_t from = (static_cast<std::uint64_t>(i) * 7'919'113) % fs::file_size(file);
            if (send_all(fd, target.request(file, "Range: bytes=" + std::to_string(from) + "-\r\n")) &&
                wait_readable(fd, 60s)) {
                first_byte[static_cast<std::size_t>(i)] = seconds_since(start);
                std::vector<char> buffer(1 << 18);
                // The one-second wait bounds how long a thread takes to see `stop`; a full second
                // without data ends the download too.
                while (!stop && wait_readable(fd, 1s)) {
                    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                    if (n <= 0) break;
                    bytes += n;
                }
            }
            ::close(fd);
        });
    }
    std::this_thread::sleep_for(2s);  // let the downloads get going
    std::vector<double> latencies;
    int unanswered = 0;
    // Bytes from the two-second start-up are subtracted later, so the rate covers the sampling
    // period alone.
    const long long bytes_before = bytes;
    const auto sampling = Clock::now();
    for (int i = 0; i < kSamples; ++i) {
        // The latency runs from before the connect until the whole small answer has been read.
        const auto asked = Clock::now();
        const int fd = connect_to(target.port, 10s);
        const bool answered =
            fd >= 0 && send_all(fd, target.request(small, "Connection: close\r\n")) && read_answer(fd, 10s);
        if (fd >= 0) ::close(fd);
        if (answered) {
            latencies.push_back(seconds_since(asked));
        } else {
            // Failed requests do not enter the percentiles; they show up only in this count.
            ++unanswered;
        }
        std::this_thread::sleep_for(200ms);
    }
    // Worked out before `stop` is set, while the downloads still run, so the winding down does not
    // lower the rate.
    const double rate = static_cast<double>(bytes - bytes_before) / seconds_since(sampling) / 1e6;
    stop = true;
    for (auto& download : downloads) download.join();

    const int started = static_cast<int>(std::ranges::count_if(first_byte, [](double t) { return t >= 0; }));
    std::printf("a new request while %d downloads of the large file run\n", kDownloads);
    // Downloads that failed hold -1, below any real time, so the maximum is the latest genuine
    // first byte.
    std::printf("  downloads that got their first byte: %d of %d, the last after %.3f s\n", started, kDownloads,
                started > 0 ? *std::ranges::max_element(first_byte) : 0.0);
    std::printf("  downloads together: %.0f MB/s\n", rate);
    std::printf("  new requests (connect, 10-byte answer): %d answered, %d not within 10 s\n",
                static_cast<int>(latencies.size()), unanswered);
    std::printf("  latency: median %.1f ms, 90th percentile %.1f ms, max %.1f ms\n",
                percentile(latencies, 0.5) * 1e3, percentile(latencies, 0.9) * 1e3,
                percentile(latencies, 1.0) * 1e3);
}

// The fixed seed gives the same content on every run. The size is rounded up to whole blocks of
// 131,072 words of 8 bytes, which is 1 MiB.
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

// Room for a thousand connections and their clients in this one process.
void raise_open_files_limit() {
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. Both ends of each
    // connection live in this process, so a connection takes two descriptors.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    fs::path given;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            given = argv[i];
        }
    }
    raise_open_files_limit();
    // The process id keeps the folders of runs at the same time apart.
    const fs::path folder = fs::temp_directory_path() / ("local_file_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // 512 << 20 is 536,870,912 bytes. A given path is made absolute with its links resolved, and
    // fs::canonical throws when it does not exist.
    const fs::path file = given.empty() ? make_file(folder, std::size_t{512} << 20) : fs::canonical(given);
    const fs::path small = folder / "small.dat";
    std::ofstream(small) << "0123456789";
    // Two folders are in scope because the small file is always in the temp folder, while a given
    // large file may be elsewhere.
    const Target target = start_server({folder, file.parent_path()});
    std::printf("file: %s, %.1f MB\n", file.c_str(), static_cast<double>(fs::file_size(file)) / 1e6);
    const auto wanted = [&](const char* section) { return only.empty() || only == section; };
    if (wanted("throughput")) throughput(target, file);
    if (wanted("sockets")) sockets_after_requests(target, file, small);
    const auto idle_timeout = webshell::LocalFileServerOptions{}.idle_timeout;
    // The timeout is rounded up to whole seconds, plus two as a margin: 1.5 s would give a wait of
    // 4 s. The default options apply because start_server() passes none of its own.
    if (wanted("idle")) idle_connections(target, small, std::chrono::ceil<std::chrono::seconds>(idle_timeout) + 2s);
    if (wanted("load")) latency_under_load(target, file, small);
    fs::remove_all(folder);
    return 0;
}
