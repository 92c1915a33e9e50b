// The desktop sides of the built-in command groups.
#include "webshell/plugins.hpp"

namespace webshell::plugins {

BuiltinDesktops builtin_desktops() { return {}; }

}  // namespace webshell::plugins
