// The plugins that come with the shell. Programs register the ones they want; the shell
// registers its built-in command groups itself.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/plugin.hpp"

namespace webshell::plugins {

struct GlobalShortcutOptions {
    std::vector<std::string> shortcuts;  // registered from native code at set-up
    std::function<void(const std::string& shortcut, bool pressed)> handler;  // may be empty
};

// System-wide keyboard shortcuts ("global-shortcut").
std::unique_ptr<Plugin> global_shortcut(GlobalShortcutOptions options = {});

// Scoped file-system access ("fs").
std::unique_ptr<Plugin> fs();

struct OpenerOptions {
    bool open_links_on_click = true;  // adds the link-interception script to every page
};

// Opening URLs and files with the system, revealing files in their folder ("opener").
std::unique_ptr<Plugin> opener(OpenerOptions options = {});

// The built-in command groups, in the order the shell registers them, before the program's
// plugins. Their names are reserved: a program's plugin cannot take one.
inline constexpr std::array<std::string_view, 8> kBuiltinCommandGroups = {
    "path", "event", "window", "webview", "app", "resources", "image", "menu"};

class WindowDesktop;   // plugins/window/window_desktop.hpp
class WebviewDesktop;  // plugins/webview/webview_desktop.hpp
class MenuDesktop;     // plugins/menu/menu_desktop.hpp

// The desktop sides of the built-in groups that work with the windowing system. The GTK backend
// fills them (builtin_desktops()); a group whose desktop side is absent still lists its
// commands, and answers them with an error (tests list the commands without a desktop).
struct BuiltinDesktops {
    std::shared_ptr<WindowDesktop> window{};
    std::shared_ptr<WebviewDesktop> webview{};
    std::shared_ptr<MenuDesktop> menu{};
};

// The built-in group of that name (one of kBuiltinCommandGroups).
std::unique_ptr<Plugin> builtin_command_group(std::string_view name, const BuiltinDesktops& desktops = {});

// The GTK backend's desktop sides of the built-in groups.
BuiltinDesktops builtin_desktops();

std::unique_ptr<Plugin> path_commands();
std::unique_ptr<Plugin> resources_commands();
std::unique_ptr<Plugin> app_commands();
std::unique_ptr<Plugin> event_commands();
std::unique_ptr<Plugin> image_commands();
// A group the shell registers by name that offers pages no command yet.
std::unique_ptr<Plugin> empty_command_group(std::string name);

}  // namespace webshell::plugins
