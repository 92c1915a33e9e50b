// The loopback HTTP server that carries the local-file protocol to the web view, whose media
// elements read only http:, https:, file:, blob: and data: URLs.
//
// It listens on 127.0.0.1 on a free port and answers only requests for
// base_url() + "asset/" + encodeURIComponent(path) that carry this run's random token and
// the Host "127.0.0.1:PORT"; anything else gets 403 before a file is touched.
//
// The server runs on a thread of its own with its own GLib main context: a video element
// streams hundreds of megabytes through it, and neither the file reads nor the socket
// writes should ever wait in the queue of the main thread, which runs the window and the
// web view. Answers are read from disk piece by piece, at most kLocalFilePieceSize bytes at
// a time, so a long range never sits in memory whole.
#pragma once

#include <memory>
#include <string>

#include "webshell/local_file.hpp"
#include "webshell/result.hpp"

namespace webshell {

class LocalFileServer {
public:
    // `allow_origin` is the page's origin, sent as Access-Control-Allow-Origin.
    static Result<std::unique_ptr<LocalFileServer>> start(LocalFileScope scope, std::string allow_origin);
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
