#pragma once

#include "webshell/acl.hpp"

namespace quillorent {

// The 13 permission manifests and the resolved capability "default", built from the tables
// generated at build time.
webshell::acl::RuntimeAuthority make_runtime_authority();

}  // namespace quillorent
