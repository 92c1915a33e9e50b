/*
 * Passes the generated manifest rows and resolved rows through the table builders and gives both
 * results to a new authority; a second call builds everything again.
 */
#include "permissions/runtime_authority.hpp"

#include "permissions/permission_rows.hpp"
#include "permissions/table_builder.hpp"

namespace quillorent {

webshell::acl::RuntimeAuthority make_runtime_authority() {
    return webshell::acl::RuntimeAuthority(permissions::build_manifests(permissions::manifest_rows()),
                                           permissions::build_resolved(permissions::resolved_rows()));
}

}  // namespace quillorent
