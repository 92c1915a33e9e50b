// The shell's built-in command groups.
#include "menu/menu_desktop.hpp"
#include "webshell/plugins.hpp"
#include "webview/webview_desktop.hpp"
#include "window/window_desktop.hpp"

namespace webshell::plugins {
namespace {

// A group that only holds its name: `handle` turns down every command by returning false, and the
// inherited `commands` lists none.
class EmptyCommandGroup final : public Plugin {
public:
    explicit EmptyCommandGroup(std::string name) : name_(std::move(name)) {}

    [[nodiscard]] std::string_view name() const override { return name_; }
    Result<void> setup(PluginHost&, const nlohmann::json*) override { return {}; }
    bool handle(std::string_view, Invoke) override { return false; }

private:
    std::string name_;
};

}  // namespace

// A name that matches no branch gives an empty group, not an error. A group added to
// kBuiltinCommandGroups therefore also needs its branch here, or its commands go unhandled. The
// desktop pointers are passed on as they are, even when null.
std::unique_ptr<Plugin> builtin_command_group(std::string_view name, const BuiltinDesktops& desktops) {
    if (name == "path") return path_commands();
    if (name == "resources") return resources_commands();
    if (name == "window") return make_window_commands(desktops.window);
    if (name == "webview") return make_webview_commands(desktops.webview);
    if (name == "app") return app_commands();
    if (name == "event") return event_commands();
    if (name == "image") return image_commands();
    if (name == "menu") return make_menu_commands(desktops.menu);
    return empty_command_group(std::string(name));
}

std::unique_ptr<Plugin> empty_command_group(std::string name) {
    return std::make_unique<EmptyCommandGroup>(std::move(name));
}

}  // namespace webshell::plugins
