#include "gtk/local_file_server.hpp"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <unordered_map>

#include "core/random_token.hpp"
#include "webshell/loopback_http.hpp"

namespace webshell {
namespace {

using Piece = std::vector<std::uint8_t>;

// The most that a connection reads of a file, or writes to its socket, at a time.
constexpr std::size_t kPieceSize = 256 * 1024;
// The most of a request that is read at a time.
constexpr std::size_t kReceiveSize = 16 * 1024;
// The most connections accepted in one turn of the loop.
constexpr int kAcceptsPerTurn = 256;
// After the process ran out of file descriptors, accepting rests this long.
constexpr std::chrono::milliseconds kAcceptPause{100};
// How long a connection that the server ends waits for its client to close, so that the
// client reads the whole answer before the connection goes.
constexpr std::chrono::milliseconds kLingerTime{2'000};

std::string system_error_text(int number) { return std::strerror(number); }

// A listening socket on 127.0.0.1 and its port.
struct Listener {
    int fd = -1;
    int port = 0;
};

Result<Listener> listen_on_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return make_error("the local-file server has no socket: " + system_error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The system's longest queue of connections not yet accepted: a burst of media requests
    // must wait there rather than be dropped and retried seconds later.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int number = errno;
        ::close(fd);
        return make_error("the local-file server cannot listen: " + system_error_text(number));
    }
    return Listener{fd, ntohs(address.sin_port)};
}

// ---- watching a socket -----------------------------------------------------------------

// A source of the server's main context for one file descriptor: it calls back when the
// descriptor is ready for what was asked (or has failed), or when its deadline has passed.
class SocketWatch {
public:
    using Callback = std::function<void(GIOCondition ready, bool deadline_passed)>;

    SocketWatch(GMainContext* context, int fd, Callback callback)
        : source_(g_source_new(&kFunctions, sizeof(Source))), callback_(std::move(callback)) {
        reinterpret_cast<Source*>(source_)->owner = this;
        tag_ = g_source_add_unix_fd(source_, fd, G_IO_IN);
        g_source_attach(source_, context);
    }
    ~SocketWatch() {
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    void want(GIOCondition events) { g_source_modify_unix_fd(source_, tag_, events); }
    void deadline_after(std::chrono::milliseconds delay) {
        g_source_set_ready_time(source_, g_source_get_time(source_) + delay.count() * 1000);
    }
    void no_deadline() { g_source_set_ready_time(source_, -1); }

private:
    struct Source {
        GSource base;
        SocketWatch* owner;
    };

    // The callback may destroy the watch; the main context holds the source until this returns.
    static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
        SocketWatch* self = reinterpret_cast<Source*>(source)->owner;
        const GIOCondition ready = g_source_query_unix_fd(source, self->tag_);
        const gint64 deadline = g_source_get_ready_time(source);
        const bool passed = deadline >= 0 && g_source_get_time(source) >= deadline;
        if (passed) g_source_set_ready_time(source, -1);
        self->callback_(ready, passed);
        return G_SOURCE_CONTINUE;
    }

    static inline GSourceFuncs kFunctions{nullptr, nullptr, dispatch, nullptr, nullptr, nullptr};

    GSource* source_;
    gpointer tag_ = nullptr;
    Callback callback_;
};

// ---- work in GLib's task threads -------------------------------------------------------

// Runs `job->run()` in a task thread and then `job->finish()` in the main context that is the
// calling thread's default; the job is deleted afterwards. Jobs of a higher priority (a lower
// number) start first.
template <typename Job>
void run_in_task_thread(Job* job, int priority) {
    GTask* task = g_task_new(nullptr, nullptr,
                             [](GObject*, GAsyncResult* result, gpointer) {
                                 static_cast<Job*>(g_task_get_task_data(G_TASK(result)))->finish();
                             },
                             nullptr);
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<Job*>(data); });
    g_task_set_priority(task, priority);
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        static_cast<Job*>(data)->run();
        g_task_return_boolean(running, TRUE);
    });
    g_object_unref(task);
}

class Connection;

// What runs on the server's thread: the listening socket, the connections and the jobs that
// read the disk for them.
class Server {
public:
    Server(LocalFileScope scope, std::string allow_origin, LocalFileServerOptions options, std::string token)
        : scope_(std::move(scope)),
          allow_origin_(std::move(allow_origin)),
          options_(options),
          gate_{.token = std::move(token), .host = {}},
          context_(g_main_context_new()),
          loop_(g_main_loop_new(context_, FALSE)) {}
    ~Server() {
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens, reports the outcome through `ready`, then serves until stop().
    void serve(std::promise<Result<void>>& ready);
    // From any thread.
    void stop();
    [[nodiscard]] const std::string& base_url() const { return base_url_; }

    // For connections, on the server's thread.
    void prepare_answer(std::uint64_t connection, Result<RequestHead> head);
    // The first piece of an answer is read before the pieces of answers already running.
    void read_piece(std::uint64_t connection, BodyReader reader, bool first_of_answer);
    void drop(std::uint64_t connection);
    [[nodiscard]] GMainContext* context() const { return context_; }
    [[nodiscard]] std::chrono::milliseconds idle_timeout() const { return options_.idle_timeout; }

private:
    struct PrepareJob;
    struct ReadJob;

    void accept_waiting(bool pause_over);
    void add_connection(int fd);
    Connection* find(std::uint64_t connection);
    void shut_down();

    // Fixed before serving starts; read by task threads.
    const LocalFileScope scope_;
    const std::string allow_origin_;
    const LocalFileServerOptions options_;
    LoopbackGate gate_;
    std::string base_url_;

    GMainContext* context_;
    GMainLoop* loop_;
    // The server's thread only.
    Listener listener_;
    std::unique_ptr<SocketWatch> listening_;
    bool accept_failing_ = false;  // since the last warning that accepting failed
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::uint64_t last_connection_ = 0;
    int jobs_running_ = 0;
};

// ---- a connection ----------------------------------------------------------------------

// One client's connection: it reads a request head, has the answer prepared, writes it piece
// by piece while the next piece is read, and then waits for the next request or ends.
class Connection {
public:
    Connection(Server& server, std::uint64_t id, int fd) : server_(server), id_(id), fd_(fd) {
        watch_.emplace(server.context(), fd, [this](GIOCondition ready, bool passed) { on_ready(ready, passed); });
    }
    ~Connection() {
        watch_.reset();  // before the descriptor that it watches goes
        ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void wait_for_request();
    void take_answer(LocalFileResponse answer);
    void take_piece(BodyReader reader, std::optional<Result<Piece>> piece);

private:
    enum class State { kWaitingForRequest, kPreparing, kAnswering, kLingering };

    void on_ready(GIOCondition ready, bool deadline_passed);
    void receive_request();
    void start_answer(Result<RequestHead> head);
    void send_some();
    void read_ahead();
    void end_answer();
    void linger();
    void drain();
    void close() { server_.drop(id_); }  // deletes this

    Server& server_;
    const std::uint64_t id_;
    const int fd_;
    std::optional<SocketWatch> watch_;
    State state_ = State::kWaitingForRequest;
    std::string received_;
    bool keep_alive_ = false;
    bool head_only_ = false;
    Piece sending_;
    std::size_t sent_ = 0;
    std::optional<Piece> ahead_;          // the piece after sending_, once read
    std::optional<BodyReader> reader_;    // empty while a task thread reads from it
    bool first_piece_ = false;
    bool body_done_ = true;
};

void Connection::on_ready(GIOCondition ready, bool deadline_passed) {
    // A failed or reset socket; and the ends of an idle wait or of lingering.
    if ((ready & (G_IO_ERR | G_IO_HUP)) != 0 || deadline_passed) return close();
    if (state_ == State::kWaitingForRequest && (ready & G_IO_IN) != 0) return receive_request();
    if (state_ == State::kAnswering && (ready & G_IO_OUT) != 0) return send_some();
    if (state_ == State::kLingering && (ready & G_IO_IN) != 0) return drain();
}

// Takes a request that has already arrived behind the last one, or waits for the next, at
// most the idle timeout.
void Connection::wait_for_request() {
    state_ = State::kWaitingForRequest;
    if (const auto length = request_head_length(received_)) {
        const bool fits = *length <= kMaxRequestHeadSize;
        auto head = fits ? parse_request_head(std::string_view(received_).substr(0, *length))
                         : Result<RequestHead>(make_error("the request head is too long"));
        received_.erase(0, *length);
        return start_answer(std::move(head));
    }
    if (received_.size() > kMaxRequestHeadSize) return start_answer(make_error("the request head is too long"));
    watch_->want(G_IO_IN);
    watch_->deadline_after(server_.idle_timeout());
}

void Connection::receive_request() {
    std::array<char, kReceiveSize> buffer{};
    const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) return close();  // the client has gone, or the socket failed
    received_.append(buffer.data(), static_cast<std::size_t>(count));
    if (request_head_length(received_) || received_.size() > kMaxRequestHeadSize) wait_for_request();
}

void Connection::start_answer(Result<RequestHead> head) {
    state_ = State::kPreparing;
    keep_alive_ = head && head->keep_alive;
    head_only_ = head && head->method == "HEAD";
    watch_->want(static_cast<GIOCondition>(0));
    watch_->no_deadline();
    server_.prepare_answer(id_, std::move(head));
}

void Connection::take_answer(LocalFileResponse answer) {
    state_ = State::kAnswering;
    const std::string head = response_head(answer, keep_alive_);
    sending_.assign(head.begin(), head.end());
    sent_ = 0;
    body_done_ = head_only_ || answer.body_length() == 0;
    if (!body_done_) {
        reader_.emplace(std::move(answer.body), kPieceSize);
        first_piece_ = true;
        read_ahead();
    }
    watch_->want(G_IO_OUT);
    send_some();  // the socket can almost always take the head at once
}

void Connection::read_ahead() {
    if (body_done_ || ahead_ || !reader_) return;
    server_.read_piece(id_, std::move(*reader_), std::exchange(first_piece_, false));
    reader_.reset();
}

void Connection::take_piece(BodyReader reader, std::optional<Result<Piece>> piece) {
    reader_.emplace(std::move(reader));
    if (!piece) {
        body_done_ = true;
    } else if (!*piece) {
        // The head promised more than the file now holds: ending the connection tells the
        // client that the answer failed rather than that the file is short.
        g_warning("local-file server: reading the file failed: %s", piece->error().message.c_str());
        return close();
    } else if (sent_ < sending_.size()) {
        ahead_ = std::move(piece->value());
    } else {
        sending_ = std::move(piece->value());
        sent_ = 0;
        read_ahead();
    }
    if (sent_ < sending_.size() || body_done_) {
        watch_->want(G_IO_OUT);
        send_some();
    }
}

// Writes at most one piece, so that every connection gets its turn.
void Connection::send_some() {
    if (sent_ < sending_.size()) {
        const std::size_t length = std::min(sending_.size() - sent_, kPieceSize);
        const ssize_t count = ::send(fd_, sending_.data() + sent_, length, MSG_NOSIGNAL);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (count < 0) return close();  // the client has gone
        sent_ += static_cast<std::size_t>(count);
        if (sent_ < sending_.size()) return;
    }
    if (ahead_) {
        sending_ = std::move(*ahead_);
        ahead_.reset();
        sent_ = 0;
        return read_ahead();
    }
    if (body_done_) return end_answer();
    watch_->want(static_cast<GIOCondition>(0));  // until the piece being read arrives
}

void Connection::end_answer() {
    sending_.clear();
    sent_ = 0;
    reader_.reset();
    if (keep_alive_) return wait_for_request();
    linger();
}

// Ends the connection from this side and reads, until the client closes too, whatever it
// still sends: closing a socket with unread bytes would reset the connection and could take
// the answer's last bytes away from the client.
void Connection::linger() {
    state_ = State::kLingering;
    ::shutdown(fd_, SHUT_WR);
    watch_->want(G_IO_IN);
    watch_->deadline_after(kLingerTime);
}

void Connection::drain() {
    std::array<char, kReceiveSize> buffer{};
    const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) close();
}

// ---- the server ------------------------------------------------------------------------

struct Server::PrepareJob {
    Server& server;
    std::uint64_t connection;
    Result<RequestHead> head;
    LocalFileResponse answer{};

    void run() { answer = answer_loopback_request(server.gate_, server.scope_, server.allow_origin_, head); }
    void finish() {
        --server.jobs_running_;
        if (Connection* found = server.find(connection)) found->take_answer(std::move(answer));
    }
};

struct Server::ReadJob {
    Server& server;
    std::uint64_t connection;
    BodyReader reader;
    std::optional<Result<Piece>> piece{};

    void run() { piece = reader.next(); }
    void finish() {
        --server.jobs_running_;
        if (Connection* found = server.find(connection)) found->take_piece(std::move(reader), std::move(piece));
    }
};

void Server::prepare_answer(std::uint64_t connection, Result<RequestHead> head) {
    ++jobs_running_;
    // A new request starts before the pieces of running answers.
    run_in_task_thread(new PrepareJob{*this, connection, std::move(head)}, G_PRIORITY_HIGH);
}

void Server::read_piece(std::uint64_t connection, BodyReader reader, bool first_of_answer) {
    ++jobs_running_;
    run_in_task_thread(new ReadJob{*this, connection, std::move(reader)},
                       first_of_answer ? G_PRIORITY_HIGH : G_PRIORITY_DEFAULT);
}

void Server::drop(std::uint64_t connection) { connections_.erase(connection); }

Connection* Server::find(std::uint64_t connection) {
    const auto found = connections_.find(connection);
    return found == connections_.end() ? nullptr : found->second.get();
}

void Server::add_connection(int fd) {
    const int on = 1;  // answer heads and short bodies go out at once
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::uint64_t id = ++last_connection_;
    auto& connection = connections_[id] = std::make_unique<Connection>(*this, id, fd);
    connection->wait_for_request();
}

void Server::accept_waiting(bool pause_over) {
    if (pause_over) listening_->want(G_IO_IN);
    for (int accepted = 0; accepted < kAcceptsPerTurn;) {
        const int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accept_failing_ = false;
            add_connection(fd);
            ++accepted;
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The connection waits in the queue; accepting again at once would only spin.
            if (!std::exchange(accept_failing_, true)) {
                g_warning("local-file server: cannot accept connections for now: %s", std::strerror(errno));
            }
            listening_->want(static_cast<GIOCondition>(0));
            listening_->deadline_after(kAcceptPause);
            return;
        } else if (errno != EINTR && errno != ECONNABORTED) {
            return;  // none waiting
        }
    }
}

void Server::serve(std::promise<Result<void>>& ready) {
    g_main_context_push_thread_default(context_);
    auto listener = listen_on_loopback();
    if (!listener) {
        ready.set_value(listener.error());
        g_main_context_pop_thread_default(context_);
        return;
    }
    listener_ = *listener;
    listening_ = std::make_unique<SocketWatch>(context_, listener_.fd,
                                               [this](GIOCondition, bool passed) { accept_waiting(passed); });
    gate_.host = "127.0.0.1:" + std::to_string(listener_.port);
    base_url_ = "http://" + gate_.host + "/" + gate_.token + "/";
    ready.set_value({});
    g_main_loop_run(loop_);
    shut_down();
    g_main_context_pop_thread_default(context_);
}

// Closes every socket, then waits for the jobs still running, whose results go nowhere.
void Server::shut_down() {
    listening_.reset();
    ::close(listener_.fd);
    connections_.clear();
    while (jobs_running_ > 0) g_main_context_iteration(context_, TRUE);
}

void Server::stop() {
    // Quit from inside the loop: a quit sent before the loop first runs would be lost.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
}

}  // namespace

struct LocalFileServer::Running {
    Server server;
    std::thread thread;
};

Result<std::unique_ptr<LocalFileServer>> LocalFileServer::start(LocalFileScope scope, std::string allow_origin,
                                                                LocalFileServerOptions options) {
    auto token = random_token();
    if (!token) return token.error();
    auto running = std::unique_ptr<Running>(new Running{
        .server = Server(std::move(scope), std::move(allow_origin), options, std::move(*token)), .thread = {}});
    std::promise<Result<void>> ready;
    auto listening = ready.get_future();
    running->thread = std::thread([state = running.get(), &ready] { state->server.serve(ready); });
    auto started = listening.get();
    auto server = std::unique_ptr<LocalFileServer>(new LocalFileServer(std::move(running)));
    if (!started) return started.error();
    return server;
}

LocalFileServer::LocalFileServer(std::unique_ptr<Running> running) : running_(std::move(running)) {}

LocalFileServer::~LocalFileServer() {
    running_->server.stop();
    if (running_->thread.joinable()) running_->thread.join();
}

const std::string& LocalFileServer::base_url() const { return running_->server.base_url(); }

}  // namespace webshell
