#pragma once

#include "webshell/acl.hpp"

namespace quillorent {

// The manifests of every plugin the shell knows and the program's resolved capabilities.
webshell::acl::RuntimeAuthority make_runtime_authority();

}  // namespace quillorent
