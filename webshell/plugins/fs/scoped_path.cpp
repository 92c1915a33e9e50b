/*
 * Turns the path a page asks for into a canonical folder plus a last step, and lets it through
 * only when it lies within the plugin's scope. requested_path makes the request absolute,
 * check_path resolves links and tests the scope, and open_folder then walks to the approved
 * folder. The base folders given to check_path must have gone through canonical_folders first,
 * because the tested path has its links resolved too. Failures travel back as Result errors whose
 * texts name the path or the errno.
 */
#include "fs/scoped_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "path/path_ops.hpp"
#include "webshell/local_file.hpp"

namespace webshell::plugins::files {
namespace {

// The root is special because it already ends in a slash: "/" and "a" give "/a", not "//a".
std::string joined(const std::string& folder, std::string_view name) {
    if (name.empty()) return folder;
    return (folder == "/" ? "" : folder) + "/" + std::string(name);
}

// realpath(3) of an existing path, or its errno.
Result<std::string> real_path(const std::string& path, int& error_number) {
    // With a null buffer realpath allocates the result itself, so it must be released with free.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        error_number = errno;
        return make_error(system_error_text(error_number));
    }
    return std::string(real.get());
}

// Splits a canonical or normalised absolute path into its folder and last step.
CheckedPath split_last_step(std::string requested, const std::string& path, LastStep last) {
    // "/res/a.txt" splits into "/res" and "a.txt", and "/a" into "/" and "a". The root has no last
    // step, so "." stands in for it.
    const auto slash = path.rfind('/');
    if (path == "/" || slash == std::string::npos) return {std::move(requested), "/", ".", last};
    return {std::move(requested), slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1), last};
}

// Whether `name` in the folder is a symbolic link (which O_PATH | O_DIRECTORY | O_NOFOLLOW
// refuses as "not a directory").
bool is_link(int folder, const std::string& name) {
    // fstatat may overwrite errno, while open_folder still reads the value of its failed openat
    // after this call.
    const int failure = errno;
    struct stat status {};
    const bool link = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    errno = failure;
    return link;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // On self-assignment the descriptor would be closed and its stale number kept.
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::string system_error_text(int number) {
    // A link that leads nowhere, or one put in place of a checked step, is not followed: it is
    // in the way rather than part of a loop.
    if (number == ELOOP) return "a symbolic link is in the way";
    return std::strerror(number);
}

Error forbidden(const std::string& path, std::string_view why) {
    return make_error("forbidden path: " + ticked(path) + " " + std::string(why));
}

Result<std::string> requested_path(const PathRequest& request, const DirectoryLookup& lookup) {
    const std::string& path = request.path;
    if (path.empty()) return make_error("the path is empty");
    // System calls take the path as a C string and would stop at the NUL, so the path checked
    // would differ from the path opened.
    if (path.find('\0') != std::string::npos) return make_error("the path " + ticked(path) + " contains a NUL byte");
    if (has_parent_segment(path)) return forbidden(path, "has a \"..\" step");
    if (!request.base) {
        if (!path::is_absolute(path)) {
            return make_error("the path " + ticked(path) + " is relative: give an absolute path or a `baseDir`");
        }
        return path::normalize(path);
    }
    if (path::is_absolute(path)) {
        return make_error("the path " + ticked(path) + " is absolute: with a `baseDir` it must be relative");
    }
    auto folder = lookup(*request.base);
    if (!folder) return folder.error();
    return path::join({folder->string(), path});
}

std::string CheckedPath::full() const { return name == "." ? folder : joined(folder, name); }

// Drops steps from the end until realpath succeeds, then appends them again. If /res/link leads to
// /data and has no "new" inside, "/res/link/new/a.txt" fails twice, leaves "new/a.txt" in rest and
// gives "/data/new/a.txt". The path must be absolute, or the loop finds no slash to cut at and
// never ends.
Result<std::string> canonical_form(const std::string& path) {
    std::string existing = path;
    std::string rest;
    while (true) {
        int error_number = 0;
        auto real = real_path(existing, error_number);
        if (real) return rest.empty() ? *real : joined(*real, rest);
        // Only a missing step or a non-folder in the middle justifies trying the parent; other
        // errors, such as a loop of links, are final. A link that leads nowhere also reports
        // ENOENT and so stays as written.
        if ((error_number != ENOENT && error_number != ENOTDIR) || existing == "/") {
            return real.error().with_context("cannot resolve " + ticked(existing));
        }
        const auto slash = existing.rfind('/');
        const std::string last = existing.substr(slash + 1);
        rest = rest.empty() ? last : last + "/" + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
}

DirectoryLookup canonical_folders(DirectoryLookup lookup) {
    return [lookup = std::move(lookup)](BaseDirectory directory) -> Result<std::filesystem::path> {
        auto folder = lookup(directory);
        if (!folder) return folder.error();
        auto canonical = canonical_form(path::normalize(folder->string()));
        if (!canonical) return canonical.error();
        return std::filesystem::path(*canonical);
    };
}

Result<CheckedPath> check_path(const std::string& requested, LastStep last, const std::optional<acl::Scope>& scope,
                               const DirectoryLookup& folders) {
    CheckedPath checked;
    // If /res/l links to /data/x, Follow yields "/data" and "x", while Keep resolves only the
    // folder and yields "/res" and "l".
    if (last == LastStep::Follow) {
        auto canonical = canonical_form(requested);
        if (!canonical) return canonical.error();
        checked = split_last_step(requested, *canonical, last);
    } else {
        checked = split_last_step(requested, requested, last);
        auto folder = canonical_form(checked.folder);
        if (!folder) return folder.error();
        checked.folder = std::move(folder).value();
    }
    const std::string full = checked.full();
    if (path_in_scope(scope, full, folders)) return checked;
    // Equal texts mean that no link changed the path, so there is no second location to report.
    if (full == requested) return forbidden(requested, "is outside the scope of the fs plugin");
    return forbidden(requested, "resolves to " + ticked(full) + ", outside the scope of the fs plugin");
}

Result<UniqueFd> open_folder(const std::string& folder, int* failure) {
    const auto failed = [failure](int number) {
        if (failure != nullptr) *failure = number;
        return make_error(system_error_text(number));
    };
    UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return failed(errno);
    std::string_view rest = folder;
    while (!rest.empty()) {
        // The last step has no slash after it, so both limits fall back to the remaining length.
        // The empty step before the leading slash is skipped, which makes "/" return the root
        // descriptor itself.
        const auto end = std::min(rest.find('/'), rest.size());
        const std::string step(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (step.empty()) continue;
        // O_NOFOLLOW guards only the final component of a path, hence one openat for each step,
        // relative to the folder already held.
        UniqueFd next(::openat(current.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return failed(is_link(current.get(), step) ? ELOOP : errno);
        // The move closes the parent's descriptor, so at most two are open at a time.
        current = std::move(next);
    }
    return current;
}

}  // namespace webshell::plugins::files
