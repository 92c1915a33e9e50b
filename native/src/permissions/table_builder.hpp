// Turns the literal rows of the permission tables into the runtime authority's records.
#pragma once

#include "permissions/permission_rows.hpp"
#include "webshell/acl.hpp"

namespace quillorent::permissions {

webshell::acl::ManifestMap build_manifests(std::span<const ManifestRow> rows);
webshell::acl::ResolvedCapabilities build_resolved(const ResolvedRows& rows);

}  // namespace quillorent::permissions
