// File-system scopes: entries {"path": pattern} (or the bare pattern string), where a pattern
// may start with a base-directory variable ("$RESOURCE/**"), "*" matches within one step,
// "**" across steps and "?" one character of a step.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "webshell/acl.hpp"
#include "webshell/base_directory.hpp"
#include "webshell/result.hpp"

namespace webshell::plugins {

using DirectoryLookup = std::function<Result<std::filesystem::path>(BaseDirectory)>;

bool path_pattern_matches(std::string_view pattern, std::string_view path);

// True when `path`, an absolute path taken lexically (".." resolved, links not followed),
// matches an allow entry and no deny entry. Entries whose variable names no folder known
// here match nothing; relative paths and a missing scope allow nothing.
bool path_in_scope(const std::optional<acl::Scope>& scope, std::string_view path, const DirectoryLookup& lookup);

}  // namespace webshell::plugins
