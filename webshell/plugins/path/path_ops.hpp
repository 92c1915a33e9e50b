// Lexical operations on paths with "/" as the separator. Nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/result.hpp"

namespace webshell::plugins::path {

// Collapses repeated separators, drops "." steps and a trailing separator, and lets ".."
// remove the step before it; ".." above the root stays at the root, ".." at the start of a
// relative path is kept. The empty path normalises to ".".
std::string normalize(std::string_view path);

// Appends each part in turn; an absolute part starts over from itself, empty parts are
// skipped. The result is normalised.
std::string join(const std::vector<std::string>& parts);

// `parts` joined onto the working directory: always an absolute, normalised path.
std::string resolve(std::string_view working_directory, const std::vector<std::string>& parts);

bool is_absolute(std::string_view path);

// The directory part, as POSIX dirname(1): "/a/b/" -> "/a", "a" -> ".", "/" -> "/".
std::string dirname(std::string_view path);

// The last step, ignoring trailing separators, without `suffix` when it ends with it (and is
// more than it). Fails for a path without a last step ("" or "/").
Result<std::string> basename(std::string_view path, std::optional<std::string_view> suffix = std::nullopt);

// The extension of the last step without its dot: "a/b.tar.gz" -> "gz". Fails when there is
// none; a leading dot (".profile") starts a name, not an extension.
Result<std::string> extname(std::string_view path);

}  // namespace webshell::plugins::path
