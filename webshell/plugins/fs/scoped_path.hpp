// Paths of the file-system plugin: what a page asks for (a path, maybe relative to a base
// folder), its canonical form on disk, and the check against the plugin's scope. A checked path
// is then reached without following links (open_folder), so a step that turns into a symbolic
// link after the check makes the operation fail instead of escaping the scope.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "scope/path_scope.hpp"
#include "webshell/acl.hpp"
#include "webshell/base_directory.hpp"
#include "webshell/result.hpp"

namespace webshell::plugins::files {

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) : descriptor_(descriptor) {}
    UniqueFd(UniqueFd&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    [[nodiscard]] int get() const { return descriptor_; }
    [[nodiscard]] bool valid() const { return descriptor_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_ = -1;
};

// The text of errno `number`: "No such file or directory"; ELOOP reads "a symbolic link is in
// the way", as operations never follow a link.
std::string system_error_text(int number);

// A path as messages show it: `/res/a.txt`.
inline std::string ticked(std::string_view path) { return "`" + std::string(path) + "`"; }

// A path as a page names it: absolute, or relative to a base folder.
struct PathRequest {
    std::string path;
    std::optional<BaseDirectory> base;
};

// The absolute path the request names, normalised. Refused: an empty path, a NUL byte, a ".."
// step ("forbidden path: …"), a relative path without a base folder, an absolute one with a
// base folder, and a base folder that this system does not have.
Result<std::string> requested_path(const PathRequest& request, const DirectoryLookup& lookup);

// How the last step of a path is taken: followed when it is a symbolic link (reading, writing,
// stat), or kept as the link itself (lstat, remove, rename).
enum class LastStep { Follow, Keep };

// A path that passed the scope check: its folder in canonical form (symbolic links resolved,
// absolute, no "." or ".."; the part of it that does not exist yet taken as written) and its
// last step. With LastStep::Follow the last step is a link only when the link leads nowhere.
struct CheckedPath {
    std::string requested;  // the absolute path the page asked for, for messages
    std::string folder;
    std::string name;  // "." for the root folder
    LastStep last = LastStep::Follow;

    [[nodiscard]] std::string full() const;
};

// `path` (absolute and normalised) with symbolic links resolved as far as it exists; the rest
// appended as written. Fails on a loop of links or an unreadable folder.
Result<std::string> canonical_form(const std::string& path);

// A lookup of base folders in canonical form, as canonical paths are compared with them.
DirectoryLookup canonical_folders(DirectoryLookup lookup);

// The canonical form of `requested` (absolute, normalised), checked against the scope with
// `folders` (canonical, see canonical_folders). Outside the scope:
//   "forbidden path: `P` is outside the scope of the fs plugin"
//   "forbidden path: `P` resolves to `R`, outside the scope of the fs plugin"
Result<CheckedPath> check_path(const std::string& requested, LastStep last, const std::optional<acl::Scope>& scope,
                               const DirectoryLookup& folders);

// Opens the canonical folder `folder` step by step from the root without following any
// symbolic link (O_PATH). A step that is missing or is a link fails with the text of its errno,
// which goes to `failure` when given.
Result<UniqueFd> open_folder(const std::string& folder, int* failure = nullptr);

// "forbidden path: `P` …" for texts built elsewhere.
Error forbidden(const std::string& path, std::string_view why);

}  // namespace webshell::plugins::files
