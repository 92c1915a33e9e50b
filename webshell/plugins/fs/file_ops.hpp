// The file-system plugin's operations on checked paths and open files. Every operation reaches
// its path through open_folder, never through a symbolic link, and names the path the page
// asked for in its errors: "cannot read `/res/a.txt`: No such file or directory".
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "fs/scoped_path.hpp"
#include "webshell/invoke.hpp"

namespace webshell::plugins::files {

// The most bytes one answer carries (read_file, read_text_file, read, one line): larger files
// are read through an open file, piece by piece.
inline constexpr std::size_t kMaxTransferBytes = std::size_t{32} << 20;

// How a page asks to open a file. Without read, write or append it is opened for reading.
struct OpenOptions {
    std::optional<bool> read = std::nullopt;
    std::optional<bool> write = std::nullopt;
    std::optional<bool> append = std::nullopt;
    std::optional<bool> truncate = std::nullopt;
    std::optional<bool> create = std::nullopt;
    std::optional<bool> create_new = std::nullopt;
    std::optional<std::uint32_t> mode = std::nullopt;  // permission bits of a file it creates; default 0666 less the umask
};

// The open(2) form of the options.
struct OpenMode {
    int flags = 0;          // access, O_APPEND, O_CREAT, O_EXCL; no O_TRUNC (see truncate)
    bool truncate = false;  // cut to zero once the file is known to be a regular file
    mode_t permissions = 0666;
    bool readable = false;
    bool writable = false;
};

inline constexpr OpenMode kReadOnly{.flags = O_RDONLY, .readable = true};

// Refused: create, createNew or truncate without write access, truncate with append, and
// permission bits above 07777.
Result<OpenMode> open_mode(const OpenOptions& options);

// The mode write_file and write_text_file use: write, created unless `create` is false,
// replaced unless `append`.
Result<OpenMode> write_mode(OpenOptions options);

// Opens a regular file; a folder or any other kind of file is refused ("Is a directory",
// "not a regular file"), as is a last step that became a symbolic link after the check.
Result<UniqueFd> open_file(const CheckedPath& path, const OpenMode& mode);

// The whole file, at most kMaxTransferBytes.
Result<Bytes> read_file(const CheckedPath& path);
// The rest of an open file from its position, at most kMaxTransferBytes.
Result<Bytes> read_whole(int descriptor, const std::string& path);
// Up to `length` bytes (at most kMaxTransferBytes) from the current position; empty at the end.
Result<Bytes> read_some(int descriptor, std::size_t length, const std::string& path);
Result<void> write_all(int descriptor, std::span<const std::uint8_t> bytes, const std::string& path);
// Whether the bytes are UTF-8 text (no NUL bytes).
bool is_utf8_text(std::span<const std::uint8_t> bytes);

// What stat says of a file, as the page receives it: isFile, isDirectory, isSymlink, size,
// mtime and atime (milliseconds since 1970, as a Date takes them), readonly, mode, and the
// numbers dev, ino, nlink, uid, gid, rdev, blksize, blocks.
nlohmann::json file_info(const struct stat& status);

// stat of the checked path, without following its last step (the check already resolved it,
// or the caller asked for the link itself).
Result<nlohmann::json> stat_path(const CheckedPath& path);
// Whether the checked path names something; a folder on the way that is not one means no.
Result<bool> path_exists(const CheckedPath& path);
// The folder's entries, by name: [{name, isFile, isDirectory, isSymlink}].
Result<nlohmann::json> list_folder(const CheckedPath& path);

// Makes the folder. With `recursive`, the missing folders above it too, each of which must be
// `allowed` (given its canonical path), and an existing folder is no error.
Result<void> make_folder(const CheckedPath& path, mode_t permissions, bool recursive,
                         const std::function<bool(const std::string&)>& allowed);
// Removes a file, a link or an empty folder; with `recursive` a folder and all it holds
// (links are removed, never followed).
Result<void> remove_path(const CheckedPath& path, bool recursive);
Result<void> rename_path(const CheckedPath& from, const CheckedPath& to);
// Copies a regular file's bytes and permission bits; the target is replaced. A target that is
// the source itself is refused.
Result<void> copy_file(const CheckedPath& from, const CheckedPath& to);
Result<void> truncate_file(const CheckedPath& path, std::uint64_t length);
Result<void> truncate_open(int descriptor, std::uint64_t length, const std::string& path);

}  // namespace webshell::plugins::files
