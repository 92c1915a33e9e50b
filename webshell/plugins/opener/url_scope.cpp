/*
 * Decides whether a URL may be opened by trying it on the deny entries and then on the allow
 * entries, with acl::Pattern doing the matching.
 */
#include "opener/url_scope.hpp"

#include <algorithm>

namespace webshell::plugins {
namespace {

bool entry_matches(const nlohmann::json& entry, std::string_view url) {
    if (!entry.is_object()) return false;
    const auto pattern = entry.find("url");
    return pattern != entry.end() && pattern->is_string() && acl::Pattern(pattern->get<std::string>()).matches(url);
}

bool any_matches(const std::vector<nlohmann::json>& entries, std::string_view url) {
    return std::ranges::any_of(entries, [&](const nlohmann::json& entry) { return entry_matches(entry, url); });
}

}  // namespace

bool url_in_scope(const std::optional<acl::Scope>& scope, std::string_view url) {
    // Deny comes first and wins over a matching allow entry; an empty allow list permits nothing.
    return scope && !any_matches(scope->deny, url) && any_matches(scope->allow, url);
}

}  // namespace webshell::plugins
