#include "permissions/runtime_authority.hpp"

namespace quillorent {

// Until the permission tables are compiled in, the authority grants nothing: every plugin
// command is refused.
webshell::acl::RuntimeAuthority make_runtime_authority() { return {}; }

}  // namespace quillorent
