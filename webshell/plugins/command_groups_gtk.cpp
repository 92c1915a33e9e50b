// The desktop sides of the built-in command groups.
#include "menu/menu_desktop.hpp"
#include "webshell/plugins.hpp"
#include "webview/webview_desktop.hpp"
#include "window/window_desktop.hpp"

namespace webshell::plugins {

BuiltinDesktops builtin_desktops() {
    return {.window = gtk_window_desktop(), .webview = gtk_webview_desktop(), .menu = gtk_menu_desktop()};
}

}  // namespace webshell::plugins
