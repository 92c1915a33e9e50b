/*
 * Carries out file operations on paths split into a folder and a last name. Most of them open the
 * folder first and then act on the name relative to that descriptor without following a link
 * there, so the folder cannot be swapped between the steps. Reading, copying and truncating by
 * path go through `open_file`, which accepts regular files only. Internal helpers return bare
 * system texts, and the public functions add the verb and the path with `cannot`.
 */
#include "fs/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

namespace webshell::plugins::files {
namespace {

using nlohmann::json;

// 1 MiB: `copy_file` holds at most this much of the file in memory at a time.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

Error cannot(std::string_view verb, const std::string& path, std::string_view reason) {
    return make_error("cannot " + std::string(verb) + " " + ticked(path) + ": " + std::string(reason));
}

Error cannot(std::string_view verb, const std::string& path, int number) {
    return cannot(verb, path, system_error_text(number));
}

Error cannot(std::string_view verb, const CheckedPath& path, int number) {
    return cannot(verb, path.requested, number);
}

// A size of 0 means that the real size is unknown, as when a file outgrew the limit during
// reading; the number in brackets is then left out.
std::string too_large(std::uint64_t size) {
    return "it holds more than " + std::to_string(kMaxTransferBytes) + " bytes" +
           (size > kMaxTransferBytes ? " (" + std::to_string(size) + ")" : std::string()) +
           ", the most one answer carries: open it and read it in pieces";
}

// The folder of a checked path, opened without following links.
Result<UniqueFd> folder_of(std::string_view verb, const CheckedPath& path) {
    auto folder = open_folder(path.folder);
    if (!folder) return cannot(verb, path.requested, folder.error().message);
    return folder;
}

// Describes a link itself, not what it points to. The error is the system's text alone, for the
// caller to complete with verb and path.
Result<struct stat> stat_in(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return make_error(system_error_text(errno));
    return status;
}

// A followed last step that is still a link leads nowhere: as if nothing were there.
bool dangling(const CheckedPath& path, const struct stat& status) {
    return path.last == LastStep::Follow && S_ISLNK(status.st_mode);
}

// Whole milliseconds since 1970; finer parts are cut off. Times before 1970 work too: -1 s with
// 750000000 ns gives -1000 + 750 = -250.
std::int64_t milliseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Reads the flags first and clears one bit, so that others, such as O_APPEND, survive.
Result<void> set_blocking(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return make_error(system_error_text(errno));
    return {};
}

// Reads until `into` is full or the file ends; how many bytes came.
Result<std::size_t> read_into(int descriptor, std::span<std::uint8_t> into, const std::string& path) {
    std::size_t filled = 0;
    // One read may return fewer bytes than asked for, so only a count of 0 is taken as the end of
    // the file.
    while (filled < into.size()) {
        const ssize_t count = ::read(descriptor, into.data() + filled, into.size() - filled);
        // A signal interrupted the call before any byte came; nothing is lost by asking again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return cannot("read", path, errno);
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

// The folder `name` in `parent`, opened for listing without following a link.
Result<Directory> open_listing(int parent, const std::string& name) {
    UniqueFd descriptor(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.valid()) return make_error(system_error_text(errno));
    DIR* directory = ::fdopendir(descriptor.get());
    if (directory == nullptr) return make_error(system_error_text(errno));
    // The DIR owns the descriptor from here on and closes it; without the release it would be
    // closed twice. On the failure path above, `descriptor` still owns it.
    descriptor.release();
    return Directory(directory);
}

bool is_dot_entry(const char* name) { return std::string_view(name) == "." || std::string_view(name) == ".."; }

// The entry's type from the listing, or from lstat when the file system does not say.
Result<mode_t> entry_type(DIR* directory, const dirent& entry) {
    switch (entry.d_type) {
        case DT_DIR: return mode_t{S_IFDIR};
        case DT_REG: return mode_t{S_IFREG};
        case DT_LNK: return mode_t{S_IFLNK};
        case DT_UNKNOWN: break;
        // Sockets, pipes and devices get type 0, so a listing shows them as neither file, folder
        // nor link.
        default: return mode_t{0};
    }
    auto status = stat_in(::dirfd(directory), entry.d_name);
    if (!status) return status.error();
    return mode_t{status->st_mode & S_IFMT};
}

// Removes `name` in `parent` and, when it is a folder, all it holds. Links are removed, not followed.
Result<void> remove_tree(int parent, const std::string& name) {
    // Works depth first: a folder's entries go before the folder itself. The first failure stops
    // the removal, and what was already removed stays removed. Each level of nesting keeps one
    // more descriptor open.
    auto status = stat_in(parent, name);
    if (!status) return status.error();
    if (!S_ISDIR(status->st_mode)) {
        if (::unlinkat(parent, name.c_str(), 0) != 0) return make_error(system_error_text(errno));
        return {};
    }
    {
        auto directory = open_listing(parent, name);
        if (!directory) return directory.error();
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // must be 0 before each call.
        errno = 0;
        while (const dirent* entry = ::readdir(directory->get())) {
            // Without this test the recursion would enter the folder itself and its parent.
            if (!is_dot_entry(entry->d_name)) {
                if (auto removed = remove_tree(::dirfd(directory->get()), entry->d_name); !removed) return removed;
            }
            // The recursive call may have left errno set, which would look like a readdir failure
            // at the end.
            errno = 0;
        }
        if (errno != 0) return make_error(system_error_text(errno));
    }
    // Succeeds only on an empty folder, so an entry added after the listing makes the removal
    // fail.
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return make_error(system_error_text(errno));
    return {};
}

// The root is special so that no double slash appears: "/" and "home" give "/home", "/home" and
// "me" give "/home/me".
std::string joined(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

}  // namespace

// Turns the caller's options into open flags, filling in what they imply: `append` implies writing
// and `create_new` implies creating. For example, `append` alone gives O_WRONLY | O_APPEND, and no
// options at all give O_RDONLY.
Result<OpenMode> open_mode(const OpenOptions& options) {
    const bool append = options.append.value_or(false);
    const bool writable = options.write.value_or(false) || append;
    // A file that is not writable is always opened for reading, even with an explicit `read:
    // false`, since some access is needed.
    const bool readable = options.read.value_or(false) || !writable;
    const bool truncate = options.truncate.value_or(false);
    const bool create_new = options.create_new.value_or(false);
    const bool create = options.create.value_or(false) || create_new;
    if ((create || truncate) && !writable) {
        return make_error("`create`, `createNew` and `truncate` need `write` or `append`");
    }
    if (truncate && append) return make_error("`truncate` and `append` cannot be used together");
    const std::uint32_t permissions = options.mode.value_or(0666);
    if (permissions > 07777) return make_error("`mode` " + std::to_string(permissions) + " is more than 0o7777");

    OpenMode mode;
    mode.flags = readable && writable ? O_RDWR : writable ? O_WRONLY : O_RDONLY;
    if (append) mode.flags |= O_APPEND;
    if (create) mode.flags |= O_CREAT;
    if (create_new) mode.flags |= O_EXCL;
    // Kept apart from the flags instead of using O_TRUNC, so that `open_file` empties the file
    // only after checking what it opened.
    mode.truncate = truncate;
    mode.permissions = static_cast<mode_t>(permissions);
    mode.readable = readable;
    mode.writable = writable;
    return mode;
}

// Overrides the caller's `read`, `write` and `truncate`. Truncation is the opposite of `append`,
// so the two never clash in `open_mode`; `create` defaults to true, but an explicit false is kept.
Result<OpenMode> write_mode(OpenOptions options) {
    options.read = false;
    options.write = true;
    options.create = options.create.value_or(true);
    options.truncate = !options.append.value_or(false);
    return open_mode(options);
}

Result<UniqueFd> open_file(const CheckedPath& path, const OpenMode& mode) {
    auto folder = folder_of("open", path);
    if (!folder) return folder.error();
    // O_NOFOLLOW makes a link in the last place fail. O_NONBLOCK keeps the open from hanging on a
    // pipe with no other end; it is cleared again once the file proves regular.
    UniqueFd file(::openat(folder->get(), path.name.c_str(), mode.flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                           mode.permissions));
    if (!file.valid()) return cannot("open", path, errno);
    struct stat status {};
    // Asks about the descriptor, not the name, so the checks below concern exactly what was
    // opened.
    if (::fstat(file.get(), &status) != 0) return cannot("open", path, errno);
    if (S_ISDIR(status.st_mode)) return cannot("open", path, EISDIR);
    if (!S_ISREG(status.st_mode)) return cannot("open", path.requested, "not a regular file");
    if (auto blocking = set_blocking(file.get()); !blocking) return cannot("open", path.requested, blocking.error().message);
    if (mode.truncate && ::ftruncate(file.get(), 0) != 0) return cannot("truncate", path, errno);
    return file;
}

Result<Bytes> read_file(const CheckedPath& path) {
    auto file = open_file(path, kReadOnly);
    if (!file) return file.error();
    return read_whole(file->get(), path.requested);
}

// Reads from the descriptor's current position to the end. The reported size is only a first
// guess, because the file may grow or report 0 while holding data.
Result<Bytes> read_whole(int descriptor, const std::string& path) {
    struct stat status {};
    const bool sized = ::fstat(descriptor, &status) == 0 && status.st_size >= 0;
    const auto expected = sized ? static_cast<std::uint64_t>(status.st_size) : 0;
    if (expected > kMaxTransferBytes) return cannot("read", path, too_large(expected));
    // A steady 10-byte file gets 11 bytes of buffer, fills 10 and is done after one pass. If it
    // grew to 30, the buffer fills at 11 and at 22, then ends with 30 of 44 used.
    Bytes bytes(static_cast<std::size_t>(expected) + 1);  // one more: a file that grew shows here
    std::size_t filled = 0;
    while (true) {
        auto count = read_into(descriptor, std::span(bytes).subspan(filled), path);
        if (!count) return count.error();
        filled += *count;
        if (filled < bytes.size()) break;  // the end of the file
        // The buffer is capped at the limit plus one, so a full buffer of that size proves the
        // file is over the limit.
        if (bytes.size() > kMaxTransferBytes) return cannot("read", path, too_large(0));
        bytes.resize(std::min(bytes.size() * 2, kMaxTransferBytes + 1));
    }
    bytes.resize(filled);
    return bytes;
}

// The length is cut to the transfer limit, so a shorter answer need not mean the end of the file.
// For a length above 0, an empty answer does.
Result<Bytes> read_some(int descriptor, std::size_t length, const std::string& path) {
    Bytes bytes(std::min(length, kMaxTransferBytes));
    auto count = read_into(descriptor, bytes, path);
    if (!count) return count.error();
    bytes.resize(*count);
    return bytes;
}

// One write may take only part of the bytes, so the rest is offered again. After an error, the
// bytes already written remain in the file.
Result<void> write_all(int descriptor, std::span<const std::uint8_t> bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return cannot("write", path, errno);
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

// GLib's check also refuses a zero byte, so data containing one does not count as text.
bool is_utf8_text(std::span<const std::uint8_t> bytes) {
    return g_utf8_validate_len(reinterpret_cast<const gchar*>(bytes.data()), bytes.size(), nullptr) != FALSE;
}

// `readonly` means that no write bit is set for anyone (0444 yes, 0644 no), not whether this
// process may write. `mode` includes the file type bits: a regular file with 0644 gives 0100644,
// which is 33188.
json file_info(const struct stat& status) {
    return json{
        {"isFile", S_ISREG(status.st_mode)},
        {"isDirectory", S_ISDIR(status.st_mode)},
        {"isSymlink", S_ISLNK(status.st_mode)},
        {"size", static_cast<std::uint64_t>(status.st_size)},
        {"mtime", milliseconds(status.st_mtim)},
        {"atime", milliseconds(status.st_atim)},
        {"readonly", (status.st_mode & 0222) == 0},
        {"mode", static_cast<std::uint32_t>(status.st_mode)},
        {"dev", static_cast<std::uint64_t>(status.st_dev)},
        {"ino", static_cast<std::uint64_t>(status.st_ino)},
        {"nlink", static_cast<std::uint64_t>(status.st_nlink)},
        {"uid", static_cast<std::uint32_t>(status.st_uid)},
        {"gid", static_cast<std::uint32_t>(status.st_gid)},
        {"rdev", static_cast<std::uint64_t>(status.st_rdev)},
        {"blksize", static_cast<std::uint64_t>(status.st_blksize)},
        {"blocks", static_cast<std::uint64_t>(status.st_blocks)},
    };
}

Result<json> stat_path(const CheckedPath& path) {
    auto folder = folder_of("stat", path);
    if (!folder) return folder.error();
    auto status = stat_in(folder->get(), path.name);
    if (!status) return cannot("stat", path.requested, status.error().message);
    if (dangling(path, *status)) return cannot("stat", path, ENOENT);
    return file_info(*status);
}

// Only "no such entry" and "a step is not a folder" answer false. Other failures, such as a folder
// that may not be searched, are errors, because the answer is then unknown.
Result<bool> path_exists(const CheckedPath& path) {
    int failure = 0;
    auto folder = open_folder(path.folder, &failure);
    if (!folder) {
        if (failure == ENOENT || failure == ENOTDIR) return false;
        return cannot("look for", path.requested, folder.error().message);
    }
    struct stat status {};
    if (::fstatat(folder->get(), path.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return cannot("look for", path, errno);
    }
    return !dangling(path, status);
}

Result<json> list_folder(const CheckedPath& path) {
    auto folder = folder_of("list", path);
    if (!folder) return folder.error();
    auto directory = open_listing(folder->get(), path.name);
    if (!directory) return cannot("list", path.requested, directory.error().message);
    std::vector<std::pair<std::string, mode_t>> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(directory->get())) {
        if (!is_dot_entry(entry->d_name)) {
            auto type = entry_type(directory->get(), *entry);
            // An entry removed while the folder is listed is left out.
            if (type) entries.emplace_back(entry->d_name, *type);
        }
        // `entry_type` may have set errno for a vanished entry; left in place, it would fail the
        // whole listing.
        errno = 0;
    }
    if (errno != 0) return cannot("list", path, errno);
    // readdir gives no particular order; sorting by the bytes of the name makes the answer
    // repeatable.
    std::ranges::sort(entries);
    json listing = json::array();
    for (const auto& [name, type] : entries) {
        listing.push_back(json{{"name", name},
                               {"isFile", S_ISREG(type)},
                               {"isDirectory", S_ISDIR(type)},
                               {"isSymlink", S_ISLNK(type)}});
    }
    return listing;
}

// Without `recursive` an existing folder is an error; with it, existing folders are accepted and
// only missing ones are created. A failure part way leaves the folders made so far.
Result<void> make_folder(const CheckedPath& path, mode_t permissions, bool recursive,
                         const std::function<bool(const std::string&)>& allowed) {
    if (!recursive) {
        auto folder = folder_of("make the folder", path);
        if (!folder) return folder.error();
        if (::mkdirat(folder->get(), path.name.c_str(), permissions) != 0) return cannot("make the folder", path, errno);
        return {};
    }
    // O_PATH descriptors serve only as starting points for the next step, so the folders passed
    // through need not be readable.
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string reached = "/";
    const std::string full = path.full();
    std::string_view rest = full;
    while (current.valid() && !rest.empty()) {
        // Cuts off one step at a time: "/a/b" gives an empty step for the leading slash, which is
        // skipped, then "a" and "b". The last step has no slash after it, so the end is clamped to
        // the length.
        const auto end = std::min(rest.find('/'), rest.size());
        const std::string step(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (step.empty()) continue;
        reached = joined(reached, step);
        UniqueFd next(::openat(current.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid() && errno == ENOENT) {
            // Asked before each missing folder is created, with the path reached so far; folders
            // that already exist are passed without asking.
            if (!allowed(reached)) return forbidden(reached, "is outside the scope of the fs plugin");
            // EEXIST means that someone else made the entry in the meantime; the open below then
            // decides whether it is a real folder.
            if (::mkdirat(current.get(), step.c_str(), permissions) != 0 && errno != EEXIST) {
                return cannot("make the folder", reached, errno);
            }
            next = UniqueFd(::openat(current.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.valid()) return cannot("make the folder", reached, errno);
        current = std::move(next);
    }
    if (!current.valid()) return cannot("make the folder", path, errno);
    return {};
}

Result<void> remove_path(const CheckedPath& path, bool recursive) {
    auto folder = folder_of("remove", path);
    if (!folder) return folder.error();
    if (recursive) {
        if (auto removed = remove_tree(folder->get(), path.name); !removed) {
            return cannot("remove", path.requested, removed.error().message);
        }
        return {};
    }
    auto status = stat_in(folder->get(), path.name);
    if (!status) return cannot("remove", path.requested, status.error().message);
    // unlinkat needs AT_REMOVEDIR for a folder and refuses it for anything else. A link to a
    // folder counts as a link, so only the link goes.
    const bool is_folder = S_ISDIR(status->st_mode);
    if (::unlinkat(folder->get(), path.name.c_str(), is_folder ? AT_REMOVEDIR : 0) != 0) {
        // POSIX allows either number for a folder that still has entries.
        if (errno == ENOTEMPTY || errno == EEXIST) {
            return cannot("remove", path.requested, "the folder is not empty (remove it with `recursive`)");
        }
        return cannot("remove", path, errno);
    }
    return {};
}

Result<void> rename_path(const CheckedPath& from, const CheckedPath& to) {
    auto from_folder = folder_of("rename", from);
    if (!from_folder) return from_folder.error();
    auto to_folder = open_folder(to.folder);
    if (!to_folder) return cannot("rename to", to.requested, to_folder.error().message);
    // An existing file at the target is replaced in one step. Renaming across file systems fails,
    // since nothing is copied here.
    if (::renameat(from_folder->get(), from.name.c_str(), to_folder->get(), to.name.c_str()) != 0) {
        return cannot("rename", from.requested, system_error_text(errno) + " (renaming to " + ticked(to.requested) + ")");
    }
    return {};
}

Result<void> copy_file(const CheckedPath& from, const CheckedPath& to) {
    auto source = open_file(from, kReadOnly);
    if (!source) return source.error();
    struct stat source_status {};
    if (::fstat(source->get(), &source_status) != 0) return cannot("copy", from, errno);
    // Opened without truncation, because the target may turn out to be the source. The source's
    // permissions apply only if the file is created, and the umask still reduces them.
    auto target = open_file(to, OpenMode{.flags = O_WRONLY | O_CREAT,
                                         .permissions = static_cast<mode_t>(source_status.st_mode & 07777),
                                         .writable = true});
    if (!target) return target.error();
    struct stat target_status {};
    if (::fstat(target->get(), &target_status) != 0) return cannot("copy to", to, errno);
    // Device and inode together identify a file, so this also catches two hard links to the same
    // one; emptying the target would then destroy the source.
    if (target_status.st_dev == source_status.st_dev && target_status.st_ino == source_status.st_ino) {
        return cannot("copy", from.requested, ticked(to.requested) + " is the same file");
    }
    // Drops the old content first, so a longer old file leaves no tail. A copy that fails later
    // leaves the target incomplete.
    if (::ftruncate(target->get(), 0) != 0) return cannot("copy to", to, errno);
    while (true) {
        auto piece = read_some(source->get(), kCopyPiece, from.requested);
        if (!piece) return piece.error();
        if (piece->empty()) return {};
        if (auto written = write_all(target->get(), *piece, to.requested); !written) return written;
    }
}

// Opens without O_CREAT, so a missing file is an error and is not created.
Result<void> truncate_file(const CheckedPath& path, std::uint64_t length) {
    auto file = open_file(path, OpenMode{.flags = O_WRONLY, .writable = true});
    if (!file) return file.error();
    return truncate_open(file->get(), length, path.requested);
}

Result<void> truncate_open(int descriptor, std::uint64_t length, const std::string& path) {
    // Checked before the cast, since a larger value would turn negative as an off_t. A length
    // beyond the current end is allowed and extends the file with zero bytes.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return cannot("truncate", path, "the length is too large");
    }
    if (::ftruncate(descriptor, static_cast<off_t>(length)) != 0) return cannot("truncate", path, errno);
    return {};
}

}  // namespace webshell::plugins::files
