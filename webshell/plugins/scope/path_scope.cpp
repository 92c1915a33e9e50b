/*
 * Decides whether a path falls under a scope. path_in_scope normalises the path and tries it on
 * the deny entries, then on the allow entries. For each entry tried, expanded_pattern produces the
 * pattern text, asking the caller's lookup for folders, and path_pattern_matches compares it with
 * the path.
 */
#include "scope/path_scope.hpp"

#include <algorithm>

#include "path/path_ops.hpp"

namespace webshell::plugins {
namespace {

// The pattern text of an entry, with its leading variable replaced by the folder.
std::optional<std::string> expanded_pattern(const nlohmann::json& entry, const DirectoryLookup& lookup) {
    // An entry is a bare string or an object with a "path" string. Other shapes give no pattern
    // and so match nothing.
    const nlohmann::json* text = &entry;
    if (entry.is_object()) {
        const auto found = entry.find("path");
        if (found == entry.end()) return std::nullopt;
        text = &*found;
    }
    if (!text->is_string()) return std::nullopt;
    const std::string pattern = text->get<std::string>();
    if (!pattern.starts_with('$')) return pattern;
    const auto slash = pattern.find('/');
    // For "$HOME/docs" the slash is at 5, so four characters from 1 on give "HOME". Without a
    // slash the count is npos - 1, which still reaches the end.
    const auto directory = base_directory_from_variable(std::string_view(pattern).substr(1, slash - 1));
    if (!directory) return std::nullopt;
    auto folder = lookup(*directory);
    if (!folder) return std::nullopt;
    const std::string base = path::normalize(folder->string());
    if (slash == std::string::npos) return base;
    // The root folder is left out, since "/" before "/x" would give "//x", which no normalised
    // path matches.
    return (base == "/" ? "" : base) + pattern.substr(slash);
}

bool any_matches(const std::vector<nlohmann::json>& entries, std::string_view path, const DirectoryLookup& lookup) {
    return std::ranges::any_of(entries, [&](const nlohmann::json& entry) {
        const auto pattern = expanded_pattern(entry, lookup);
        return pattern && path_pattern_matches(*pattern, path);
    });
}

}  // namespace

bool path_pattern_matches(std::string_view pattern, std::string_view path) {
    // Literal characters and "?" are matched in a loop; only stars branch.
    while (!pattern.empty() && pattern.front() != '*') {
        if (path.empty()) return false;
        // "?" stands for exactly one character, but not for a separator.
        const bool same = pattern.front() == '?' ? path.front() != '/' : pattern.front() == path.front();
        if (!same) return false;
        pattern.remove_prefix(1);
        path.remove_prefix(1);
    }
    if (pattern.empty()) return path.empty();
    if (pattern.starts_with("**")) {
        const std::string_view rest = pattern.substr(2);
        // "a/**/b" also matches "a/b": the double star may stand for no step at all.
        if (rest.starts_with('/') && path_pattern_matches(rest.substr(1), path)) return true;
        for (std::size_t skip = 0; skip <= path.size(); ++skip) {
            if (path_pattern_matches(rest, path.substr(skip))) return true;
        }
        return false;
    }
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
        if (path_pattern_matches(pattern.substr(1), path.substr(skip))) return true;
        if (skip < path.size() && path[skip] == '/') break;
    }
    return false;
}

bool path_in_scope(const std::optional<acl::Scope>& scope, std::string_view path, const DirectoryLookup& lookup) {
    if (!scope || !path::is_absolute(path)) return false;
    const std::string normalized = path::normalize(path);
    return !any_matches(scope->deny, normalized, lookup) && any_matches(scope->allow, normalized, lookup);
}

}  // namespace webshell::plugins
