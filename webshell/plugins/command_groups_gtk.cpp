// The desktop sides of the built-in command groups.
#include "menu/menu_desktop.hpp"
#include "webshell/plugins.hpp"

namespace webshell::plugins {

BuiltinDesktops builtin_desktops() { return {.menu = gtk_menu_desktop()}; }

}  // namespace webshell::plugins
