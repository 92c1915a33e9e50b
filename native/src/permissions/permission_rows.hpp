// Literal rows of the permission tables. The generated permission_tables.cpp defines them from
// the definition files in native/permissions/ and the capability in native/capabilities/;
// table_builder turns them into the records the runtime authority owns.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace quillorent::permissions {

// One scope entry: a JSON object with a single key ("path", "url") and its pattern.
struct ScopeEntryRow {
    std::string_view key;
    std::string_view pattern;
};

// A permission. Empty scope spans stand for "no scope entries" (absent, not an empty list).
struct PermissionRow {
    std::string_view identifier;
    std::string_view description;
    std::span<const std::string_view> allowed_commands;
    std::span<const std::string_view> denied_commands;
    std::span<const ScopeEntryRow> allowed_scope;
    std::span<const ScopeEntryRow> denied_scope;
};

struct PermissionSetRow {
    std::string_view identifier;
    std::string_view description;
    std::span<const std::string_view> members;  // stored order
};

struct ManifestRow {
    std::string_view key;
    const PermissionSetRow* default_set;  // null when the manifest has none
    std::span<const PermissionRow> permissions;
    std::span<const PermissionSetRow> permission_sets;
    nlohmann::json (*scope_schema)();  // null when the manifest has none
};

// A grant for calls from the program's own pages, the only kind the resolver writes.
struct GrantRow {
    std::span<const std::string_view> windows;
    std::span<const std::string_view> webviews;
};

struct CommandGrantsRow {
    std::string_view full_name;
    std::span<const GrantRow> grants;
};

struct GlobalScopeRow {
    std::string_view plugin;
    std::span<const ScopeEntryRow> allow;
    std::span<const ScopeEntryRow> deny;
};

struct ResolvedRows {
    std::span<const CommandGrantsRow> allowed_commands;
    std::span<const CommandGrantsRow> denied_commands;
    std::span<const GlobalScopeRow> global_scopes;
};

// The generated tables, in key order.
std::span<const ManifestRow> manifest_rows();
ResolvedRows resolved_rows();

// Builders the generated scope schemas use, so that a schema is a JSON value made in code
// rather than text parsed at start-up.
using JsonMember = std::pair<std::string_view, nlohmann::json>;
nlohmann::json json_object(std::initializer_list<JsonMember> members);
nlohmann::json json_array(std::initializer_list<nlohmann::json> items);

}  // namespace quillorent::permissions
