// The loopback HTTP server that carries the local-file protocol to the web view, whose media
// elements read only http:, https:, file:, blob: and data: URLs.
//
// It listens on 127.0.0.1 on a free port and answers only requests for
// base_url() + "asset/" + encodeURIComponent(path) that carry this run's random token and
// the Host "127.0.0.1:PORT"; anything else gets 403 before a file is touched.
//
// One thread of its own runs a GLib main context that owns every socket: it accepts, reads
// request heads and writes answers without ever blocking, at most one piece per connection
// each time a socket can take more, so no connection holds the others up however fast its
// client reads. Everything that touches the disk (the scope test, opening, reading pieces)
// runs in GLib's task threads, new requests ahead of pieces, so a slow disk does not hold up
// the sockets either. A connection may carry several requests; one that waits longer than the
// idle timeout for its next request is closed, as is one whose client has gone.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "webshell/local_file.hpp"
#include "webshell/result.hpp"

namespace webshell {

struct LocalFileServerOptions {
    // How long a connection may wait for its next request before the server closes it.
    std::chrono::milliseconds idle_timeout{10'000};
};

class LocalFileServer {
public:
    // `allow_origin` is the page's origin, sent as Access-Control-Allow-Origin.
    static Result<std::unique_ptr<LocalFileServer>> start(LocalFileScope scope, std::string allow_origin,
                                                          LocalFileServerOptions options = {});
    ~LocalFileServer();
    LocalFileServer(const LocalFileServer&) = delete;
    LocalFileServer& operator=(const LocalFileServer&) = delete;

    // "http://127.0.0.1:PORT/TOKEN/"
    [[nodiscard]] const std::string& base_url() const;

private:
    struct Running;
    explicit LocalFileServer(std::unique_ptr<Running> running);
    std::unique_ptr<Running> running_;
};

}  // namespace webshell
