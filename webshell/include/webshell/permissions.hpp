// Permission manifests: what each plugin's permissions and permission sets allow or deny.
// Reference data of the runtime authority; fixed when the program is built.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace webshell::acl {

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> allowed_scope;
    std::optional<std::vector<nlohmann::json>> denied_scope;
    std::optional<std::vector<std::uint8_t>> platforms;
    std::optional<std::uint64_t> version;  // never 0 when present

    bool operator==(const Permission&) const = default;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;  // stored order

    bool operator==(const PermissionSet&) const = default;
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::optional<nlohmann::json> scope_schema;
    std::map<std::string, Permission, std::less<>> permissions;  // by identifier, byte order
    std::map<std::string, PermissionSet, std::less<>> permission_sets;  // other than the default

    bool operator==(const Manifest&) const = default;
};

// Manifest key -> manifest, ordered by the bytes of the key.
using ManifestMap = std::map<std::string, Manifest, std::less<>>;

// The key under which a program would declare permissions for its own commands.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

}  // namespace webshell::acl
