// The local-file protocol: files on disk inside a scope of folders, with byte ranges.
// Serving is a function from a request to an answer whose body names spans of an open file;
// whoever carries the answer reads those spans piece by piece, so no answer holds a large
// file in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webshell/base_directory.hpp"
#include "webshell/http.hpp"
#include "webshell/result.hpp"

namespace webshell {

// The largest piece of a file read at once.
inline constexpr std::size_t kLocalFilePieceSize = 1'024'000;
// How much of a file is read to find its content type.
inline constexpr std::size_t kContentSniffSize = 8'192;

struct ResolvedScope;

// The folders below which files may be served, at any depth.
class LocalFileScope {
public:
    // Patterns of the form "$VARIABLE/**" or "$VARIABLE/sub/folder/**" or "/absolute/**". A
    // pattern whose variable names a folder that is unknown on this system (no home folder, say)
    // is left out; a pattern of another form fails the whole scope.
    static Result<ResolvedScope> resolve(std::span<const std::string> patterns,
                                         const BaseDirectoryEnvironment& environment);
    explicit LocalFileScope(std::vector<std::filesystem::path> roots);

    // Whether `path` (absolute, without "." or ".." steps) lies below one of the folders.
    [[nodiscard]] bool allows(const std::filesystem::path& path) const;
    [[nodiscard]] const std::vector<std::filesystem::path>& roots() const { return roots_; }

private:
    std::vector<std::filesystem::path> roots_;
};

struct ResolvedScope {
    LocalFileScope scope;
    std::vector<Error> left_out;  // one for each pattern left out, with the reason
};

// A file opened for reading; closed when the last answer that refers to it is gone.
class OpenFile {
public:
    static Result<std::shared_ptr<const OpenFile>> open(const std::filesystem::path& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    [[nodiscard]] std::uint64_t size() const { return size_; }
    // Fills `into` from `offset`; fails when the file is shorter or cannot be read.
    Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const;

private:
    OpenFile(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
    int descriptor_;
    std::uint64_t size_;
};

// `length` bytes of `file` from `offset`.
struct FileSpan {
    std::shared_ptr<const OpenFile> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// A body: literal text (multipart framing, error texts) and file spans, in order.
using BodyPart = std::variant<std::string, FileSpan>;

struct LocalFileResponse {
    int status = 200;
    Headers headers;
    std::vector<BodyPart> body;

    [[nodiscard]] std::uint64_t body_length() const;
};

// Hands out a body in pieces of at most `max_piece` bytes, reading file spans as it goes.
class BodyReader {
public:
    BodyReader(std::vector<BodyPart> body, std::size_t max_piece = kLocalFilePieceSize);

    // The next piece; nothing once the body is done; an error when a file read fails.
    std::optional<Result<std::vector<std::uint8_t>>> next();

private:
    std::vector<BodyPart> body_;
    std::size_t max_piece_;
    std::size_t part_ = 0;
    std::uint64_t done_in_part_ = 0;
};

// Who may use the loopback server that carries the protocol: requests for
// "/" + token + "/asset/" + the encoded path, sent with the Host "127.0.0.1:" + port.
struct LoopbackGate {
    std::string token;
    std::string host;

    // The "/" + encoded path part of an admitted request, or nothing.
    [[nodiscard]] std::optional<std::string_view> admit(std::string_view host_header, std::string_view path) const;
};

// Whether `path` has a ".." segment, with "/" or "\\" as separators.
bool has_parent_segment(std::string_view path);

// Answers one request of the local-file protocol. `url_path` is the URL's path from the "/"
// before the encoded file path ("/%2Fhome%2Fme%2Fa.mp4"); `allow_origin` is the page's
// origin, sent as Access-Control-Allow-Origin. A satisfiable single range is answered whole;
// ranges that overlap or touch are merged first, so an answer never repeats a byte. A relative
// path is outside every scope.
LocalFileResponse serve_local_file(const LocalFileScope& scope, std::string_view allow_origin,
                                   std::string_view url_path, const Headers& request_headers);

}  // namespace webshell
