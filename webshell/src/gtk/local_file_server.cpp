#include "gtk/local_file_server.hpp"

#include <libsoup/soup.h>

#include <future>
#include <thread>

#include "core/random_token.hpp"

namespace webshell {
namespace {

// ---- streaming a body ------------------------------------------------------------------

void delete_reader(gpointer data) { delete static_cast<BodyReader*>(data); }
void delete_piece(gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }

gboolean close_connection(gpointer data) {
    if (GIOStream* stream = soup_server_message_steal_connection(SOUP_SERVER_MESSAGE(data))) {
        g_io_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
    }
    return G_SOURCE_REMOVE;
}

// The headers promise more bytes than can be read now: drop the connection, once libsoup is
// out of its write loop, so that the client sees a failed transfer rather than a short file.
void abort_answer(SoupServerMessage* message) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, close_connection, g_object_ref(message), g_object_unref);
    g_source_attach(source, g_main_context_get_thread_default());
    g_source_unref(source);
}

// Hands libsoup the next piece each time it has written the previous one, so at most one
// piece of the body is in memory.
void write_next_piece(SoupServerMessage* message, gpointer data) {
    auto& reader = *static_cast<BodyReader*>(data);
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    auto piece = reader.next();
    if (!piece) {
        soup_message_body_complete(body);
        return;
    }
    if (!*piece) {
        g_warning("local-file server: reading the file failed: %s", piece->error().message.c_str());
        abort_answer(message);
        return;
    }
    auto* bytes = new std::vector<std::uint8_t>(std::move(piece->value()));
    GBytes* chunk = g_bytes_new_with_free_func(bytes->data(), bytes->size(), delete_piece, bytes);
    soup_message_body_append_bytes(body, chunk);
    g_bytes_unref(chunk);
}

void send_answer(SoupServerMessage* message, LocalFileResponse answer) {
    soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : answer.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Length") != 0) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
    }
    const std::uint64_t length = answer.body_length();
    soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
    if (length == 0 || soup_server_message_get_method(message) == SOUP_METHOD_HEAD) return;

    SoupMessageBody* body = soup_server_message_get_response_body(message);
    soup_message_body_set_accumulate(body, FALSE);
    auto* reader = new BodyReader(std::move(answer.body));
    g_object_set_data_full(G_OBJECT(message), "webshell-body-reader", reader, delete_reader);
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(write_next_piece), reader);
    write_next_piece(message, reader);
}

void send_status(SoupServerMessage* message, guint status) {
    soup_server_message_set_status(message, status, nullptr);
    soup_message_headers_set_content_length(soup_server_message_get_response_headers(message), 0);
}

}  // namespace

struct LocalFileServer::Running {
    LocalFileScope scope;
    std::string allow_origin;
    // Written by the server thread before it reports that it listens, read-only afterwards.
    LoopbackGate gate;
    std::string base_url;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;

    void handle(SoupServerMessage* message) const;
    void serve(std::promise<Result<void>>& ready);

    // libsoup answers a request whose decoded path has a ".." segment with 400 before any
    // handler runs; this protocol refuses such paths with 403, so it says that instead.
    static void refuse_parent_steps_as_forbidden(SoupServerMessage* message, gpointer) {
        if (soup_server_message_get_status(message) != SOUP_STATUS_BAD_REQUEST) return;
        const char* path = g_uri_get_path(soup_server_message_get_uri(message));
        if (path == nullptr) return;
        gchar* decoded = g_uri_unescape_string(path, nullptr);
        const bool parent_step = decoded != nullptr && has_parent_segment(decoded);
        g_free(decoded);
        if (parent_step) send_status(message, SOUP_STATUS_FORBIDDEN);
    }

    static void on_request_started(SoupServer*, SoupServerMessage* message, gpointer) {
        g_signal_connect_after(message, "got-headers", G_CALLBACK(refuse_parent_steps_as_forbidden), nullptr);
    }

    static void on_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
        static_cast<const Running*>(self)->handle(message);
    }
};

namespace {

gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

void LocalFileServer::Running::handle(SoupServerMessage* message) const {
    SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(message);
    const char* host = soup_message_headers_get_one(request_headers, "Host");
    const char* path = g_uri_get_path(soup_server_message_get_uri(message));
    const auto url_path = gate.admit(host ? host : "", path ? path : "");
    if (!url_path) return send_status(message, SOUP_STATUS_FORBIDDEN);

    const char* method = soup_server_message_get_method(message);
    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
        return send_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED);
    }
    Headers headers;
    if (const char* range = soup_message_headers_get_one(request_headers, "Range")) {
        headers.emplace_back("Range", range);
    }
    send_answer(message, serve_local_file(scope, allow_origin, *url_path, headers));
}

void LocalFileServer::Running::serve(std::promise<Result<void>>& ready) {
    g_main_context_push_thread_default(context);
    SoupServer* server = soup_server_new("server-header", nullptr, nullptr);
    soup_server_add_handler(server, nullptr, on_request, this, nullptr);
    g_signal_connect(server, "request-started", G_CALLBACK(on_request_started), this);
    GError* error = nullptr;
    if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        GSList* uris = soup_server_get_uris(server);
        const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        gate.host = "127.0.0.1:" + std::to_string(port);
        base_url = "http://" + gate.host + "/" + gate.token + "/";
        ready.set_value({});
        g_main_loop_run(loop);
    } else {
        ready.set_value(make_error(std::string("the local-file server cannot listen: ") + error->message));
        g_error_free(error);
    }
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_context_pop_thread_default(context);
}

Result<std::unique_ptr<LocalFileServer>> LocalFileServer::start(LocalFileScope scope, std::string allow_origin) {
    auto token = random_token();
    if (!token) return token.error();
    auto running = std::make_unique<Running>(Running{.scope = std::move(scope),
                                                     .allow_origin = std::move(allow_origin),
                                                     .gate = {.token = std::move(*token), .host = {}},
                                                     .base_url = {},
                                                     .context = g_main_context_new(),
                                                     .loop = nullptr,
                                                     .thread = {}});
    running->loop = g_main_loop_new(running->context, FALSE);
    std::promise<Result<void>> ready;
    auto listening = ready.get_future();
    running->thread = std::thread([state = running.get(), &ready] { state->serve(ready); });
    auto started = listening.get();
    auto server = std::unique_ptr<LocalFileServer>(new LocalFileServer(std::move(running)));
    if (!started) return started.error();
    return server;
}

LocalFileServer::LocalFileServer(std::unique_ptr<Running> running) : running_(std::move(running)) {}

LocalFileServer::~LocalFileServer() {
    // Quit from inside the loop: a quit sent before the loop first runs would be lost.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, quit_loop, running_->loop, nullptr);
    g_source_attach(source, running_->context);
    g_source_unref(source);
    if (running_->thread.joinable()) running_->thread.join();
    g_main_loop_unref(running_->loop);
    g_main_context_unref(running_->context);
}

const std::string& LocalFileServer::base_url() const { return running_->base_url; }

}  // namespace webshell
