/*
 * Copies the literal permission rows into records that own their text, and supplies the JSON
 * builders used for scope entries and schemas. build_manifests and build_resolved are the ways in;
 * both work down through the small helpers, one nesting level at a time. No state is kept between
 * calls. Row order survives in the vectors (members, patterns, grants), while manifests,
 * permissions, sets and commands are filed in maps under their own names.
 */
#include "permissions/table_builder.hpp"

#include <string>
#include <vector>

namespace quillorent::permissions {
namespace {

namespace acl = webshell::acl;

// Makes a string of its own from each view, so the records do not depend on the rows' storage.
std::vector<std::string> texts(std::span<const std::string_view> views) {
    return {views.begin(), views.end()};
}

std::optional<std::vector<nlohmann::json>> scope_entries(std::span<const ScopeEntryRow> rows) {
    // An empty span becomes "absent", which the record can tell apart from a list with no entries.
    if (rows.empty()) return std::nullopt;
    std::vector<nlohmann::json> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) {
        entries.push_back(json_object({{row.key, nlohmann::json(row.pattern)}}));
    }
    return entries;
}

acl::Permission permission(const PermissionRow& row) {
    return acl::Permission{
        .identifier = std::string(row.identifier),
        .description = std::string(row.description),
        .allowed_commands = texts(row.allowed_commands),
        .denied_commands = texts(row.denied_commands),
        .allowed_scope = scope_entries(row.allowed_scope),
        .denied_scope = scope_entries(row.denied_scope),
        .platforms = std::nullopt,
        .version = std::nullopt,
    };
}

acl::PermissionSet permission_set(const PermissionSetRow& row) {
    return acl::PermissionSet{
        .identifier = std::string(row.identifier),
        .description = std::string(row.description),
        .members = texts(row.members),
    };
}

// The default set and the schema are optional in a row and are copied over when their pointers are
// not null.
acl::Manifest manifest(const ManifestRow& row) {
    acl::Manifest built;
    if (row.default_set != nullptr) built.default_set = permission_set(*row.default_set);
    for (const auto& permission_row : row.permissions) {
        // The identifier is both the map key and a field of the record, so the two agree by
        // construction.
        built.permissions.emplace(permission_row.identifier, permission(permission_row));
    }
    for (const auto& set_row : row.permission_sets) {
        built.permission_sets.emplace(set_row.identifier, permission_set(set_row));
    }
    // The row holds a function, not a value; the schema is built here, when the manifest is.
    if (row.scope_schema != nullptr) built.scope_schema = row.scope_schema();
    return built;
}

std::vector<acl::Pattern> patterns(std::span<const std::string_view> texts_of_patterns) {
    std::vector<acl::Pattern> compiled;
    compiled.reserve(texts_of_patterns.size());
    for (const auto text : texts_of_patterns) compiled.emplace_back(std::string(text));
    return compiled;
}

// Rows carry windows and webviews but no scope reference, so scope_id is left unset and the
// context is the default one.
std::vector<acl::Grant> grants(std::span<const GrantRow> rows) {
    std::vector<acl::Grant> built;
    built.reserve(rows.size());
    for (const auto& row : rows) {
        built.push_back(acl::Grant{
            .context = acl::ExecutionContext{},  // local
            .windows = patterns(row.windows),
            .webviews = patterns(row.webviews),
            .scope_id = std::nullopt,
        });
    }
    return built;
}

// Serves the allowed and the denied table alike; the caller decides which one the result becomes.
acl::CommandGrants command_grants(std::span<const CommandGrantsRow> rows) {
    acl::CommandGrants built;
    for (const auto& row : rows) built.emplace(row.full_name, grants(row.grants));
    return built;
}

// Unlike a permission's scope, a global scope has plain lists, so the "absent" result of
// scope_entries is turned back into an empty list.
acl::Scope scope(const GlobalScopeRow& row) {
    return acl::Scope{
        .allow = scope_entries(row.allow).value_or(std::vector<nlohmann::json>{}),
        .deny = scope_entries(row.deny).value_or(std::vector<nlohmann::json>{}),
    };
}

}  // namespace

nlohmann::json json_object(std::initializer_list<JsonMember> members) {
    nlohmann::json object = nlohmann::json::object();
    // Assignment by key means that a repeated key keeps its last value.
    for (const auto& [key, value] : members) object[std::string(key)] = value;
    return object;
}

nlohmann::json json_array(std::initializer_list<nlohmann::json> items) {
    // Starting from an explicit array matters: a braced list of [string, value] pairs would be
    // read by the JSON library as an object.
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : items) array.push_back(item);
    return array;
}

acl::ManifestMap build_manifests(std::span<const ManifestRow> rows) {
    acl::ManifestMap manifests;
    for (const auto& row : rows) manifests.emplace(row.key, manifest(row));
    return manifests;
}

acl::ResolvedCapabilities build_resolved(const ResolvedRows& rows) {
    acl::ResolvedCapabilities resolved;
    resolved.allowed_commands = command_grants(rows.allowed_commands);
    resolved.denied_commands = command_grants(rows.denied_commands);
    // Global scopes are filed by plugin name, not by command, so they are added apart from the two
    // grant tables.
    for (const auto& row : rows.global_scopes) resolved.global_scopes.emplace(row.plugin, scope(row));
    return resolved;
}

}  // namespace quillorent::permissions
