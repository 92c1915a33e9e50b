/*
 * Decides whether a command call may run, and with which grants. A call is described by its full
 * command name, its window and web view labels and its origin; denials are tested first, then the
 * allowed grants are filtered by origin and label patterns. The authority's lookups hold its lock
 * and hand out copies, so results stay usable after the lock is released.
 */
#include "webshell/acl.hpp"

namespace webshell::acl {

// Matches the whole subject, not a part of it. `star` remembers the last '*' and `resume` the
// subject position where the text after it was last tried. For "a*b" and "axbxb", the first 'b'
// matches but leaves text over, so the star takes in more characters until the final 'b' fits.
bool Pattern::matches(std::string_view subject) const {
    // Iterative glob match where '*' matches any run of characters, backtracking to the last star.
    std::size_t p = 0, s = 0, star = std::string::npos, resume = 0;
    const std::string_view pattern = text_;
    while (s < subject.size()) {
        // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where
        // the subject holds a '*'.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = s;
        } else if (p < pattern.size() && pattern[p] == subject[s]) {
            ++p;
            ++s;
        } else if (star != std::string::npos) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left at the end match the empty run; any other leftover means that the subject was too
    // short.
    return p == pattern.size();
}

bool ExecutionContext::matches(const CallOrigin& origin) const {
    if (kind == Kind::Local) return origin.kind == CallOrigin::Kind::Local;
    // A remote context without a URL pattern matches no call.
    return origin.kind == CallOrigin::Kind::Remote && url && url->matches(origin.url);
}

RuntimeAuthority::RuntimeAuthority(ManifestMap manifests, ResolvedCapabilities resolved)
    : manifests_(std::move(manifests)), resolved_(std::move(resolved)) {}

namespace {

bool any_matches(const std::vector<Pattern>& patterns, std::string_view label) {
    for (const auto& pattern : patterns) {
        if (pattern.matches(label)) return true;
    }
    return false;
}

bool grant_applies(const Grant& grant, std::string_view window, std::string_view webview,
                   const CallOrigin& origin) {
    return grant.context.matches(origin) &&
           (any_matches(grant.webviews, webview) || any_matches(grant.windows, window));
}

// A denial needs only a grant for the call's origin: the labels do not narrow it.
bool is_denied(const CommandGrants& denied, std::string_view full_name, const CallOrigin& origin) {
    const auto entry = denied.find(full_name);
    if (entry == denied.end()) return false;
    for (const auto& grant : entry->second) {
        if (grant.context.matches(origin)) return true;
    }
    return false;
}

std::vector<Grant> applicable_grants(const CommandGrants& allowed, std::string_view full_name,
                                     std::string_view window, std::string_view webview,
                                     const CallOrigin& origin) {
    std::vector<Grant> kept;
    const auto entry = allowed.find(full_name);
    if (entry == allowed.end()) return kept;
    for (const auto& grant : entry->second) {
        if (grant_applies(grant, window, webview, origin)) kept.push_back(grant);
    }
    return kept;
}

}  // namespace

std::optional<std::vector<Grant>> RuntimeAuthority::resolve_access(std::string_view full_name,
                                                                    std::string_view window,
                                                                    std::string_view webview,
                                                                    const CallOrigin& origin) const {
    std::scoped_lock guard(*lock_);
    // One denial for the origin outweighs every allowed grant, so it has to be tested first.
    if (is_denied(resolved_.denied_commands, full_name, origin)) return std::nullopt;
    auto allowed = applicable_grants(resolved_.allowed_commands, full_name, window, webview, origin);
    // An empty list becomes nullopt, so a caller that gets a value has at least one grant.
    if (allowed.empty()) return std::nullopt;
    return allowed;
}

std::optional<Scope> RuntimeAuthority::global_scope(std::string_view plugin) const {
    std::scoped_lock guard(*lock_);
    const auto found = resolved_.global_scopes.find(plugin);
    if (found == resolved_.global_scopes.end()) return std::nullopt;
    return found->second;
}

}  // namespace webshell::acl
