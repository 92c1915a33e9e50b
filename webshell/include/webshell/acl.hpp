// Access control of plugin commands: the resolved capability tables and the decision the
// command bridge asks for before a plugin command runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/permissions.hpp"

namespace webshell::acl {

// Where a call comes from: the program's own origin, or a remote page with its URL.
struct CallOrigin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::string url;

    static CallOrigin local() { return {Kind::Local, {}}; }
    static CallOrigin remote(std::string url) { return {Kind::Remote, std::move(url)}; }
};

// An allow list and a deny list of entries in the form the owning plugin defines.
struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;

    bool operator==(const Scope&) const = default;
};

// A wildcard pattern over labels or URLs: "*" matches any run of characters (the empty run
// too); every other byte matches only itself.
class Pattern {
public:
    explicit Pattern(std::string text) : text_(std::move(text)) {}
    [[nodiscard]] bool matches(std::string_view subject) const;
    [[nodiscard]] const std::string& text() const { return text_; }
    bool operator==(const Pattern&) const = default;

private:
    std::string text_;
};

// Which calls a grant is for: the program's own pages, or remote pages whose URL fits `url`.
struct ExecutionContext {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::optional<Pattern> url;  // for remote contexts; a remote context without one matches nothing

    [[nodiscard]] bool matches(const CallOrigin& origin) const;
    bool operator==(const ExecutionContext&) const = default;
};

// One entry of an allowed or denied command. It applies to a call when its context matches the
// call's origin and one of its web-view or window patterns matches the caller's label.
struct Grant {
    ExecutionContext context;
    std::vector<Pattern> windows;
    std::vector<Pattern> webviews;
    std::optional<std::uint64_t> scope_id;

    bool operator==(const Grant&) const = default;
};

// Full command name ("plugin:fs|read_file") -> its grants, in the order they were resolved.
using CommandGrants = std::map<std::string, std::vector<Grant>, std::less<>>;

// The compiled form of the capabilities: four maps ordered by key.
struct ResolvedCapabilities {
    CommandGrants allowed_commands;
    CommandGrants denied_commands;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope, std::less<>> global_scopes;  // by plugin name
};

class RuntimeAuthority {
public:
    RuntimeAuthority() = default;
    RuntimeAuthority(ManifestMap manifests, ResolvedCapabilities resolved);

    // The grants under which `full_name` may run for this caller, in table order; nothing when
    // the call is refused. Names are compared byte for byte. A denied entry with a grant for the
    // call's origin refuses the call whatever its labels; otherwise the allowed grants whose
    // origin and labels match are kept. Takes the authority's lock for the decision only.
    [[nodiscard]] std::optional<std::vector<Grant>> resolve_access(std::string_view full_name,
                                                                   std::string_view window,
                                                                   std::string_view webview,
                                                                   const CallOrigin& origin) const;

    // The plugin's global scope, if the capabilities give it one.
    [[nodiscard]] std::optional<Scope> global_scope(std::string_view plugin) const;

    // Whether the program declared permissions for its own commands.
    [[nodiscard]] bool checks_app_commands() const { return manifests_.contains(kAppManifestKey); }

    [[nodiscard]] const ManifestMap& manifests() const { return manifests_; }
    [[nodiscard]] const ResolvedCapabilities& resolved() const { return resolved_; }

private:
    ManifestMap manifests_;
    ResolvedCapabilities resolved_;
    std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
};

}  // namespace webshell::acl
