// The built-in "window" command group: what a page may learn of the shell's windows and the
// monitors (read-only), and the maximize toggle of a window's title bar.
//
// Every command that concerns one window acts on the calling window, or on the window named by
// its optional `label` argument. Positions and sizes are device pixels (window_desktop.hpp).
#include <utility>

#include "window/window_desktop.hpp"
#include "window/window_state.hpp"
#include "webshell/plugins.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

Error window_not_found(std::string_view label) { return make_error("window `" + std::string(label) + "` not found"); }

json monitor_or_null(std::span<const Monitor> monitors, std::optional<std::size_t> index) {
    return index ? json(monitors[*index]) : json(nullptr);
}

class WindowCommands final : public CommandPlugin<WindowCommands> {
public:
    static std::span<const Command<WindowCommands>> command_table() {
        static constexpr Command<WindowCommands> table[] = {
            {"available_monitors", &WindowCommands::available_monitors},
            {"current_monitor", &WindowCommands::current_monitor},
            {"cursor_position", &WindowCommands::cursor_position},
            {"get_all_windows", &WindowCommands::get_all_windows},
            {"inner_position", &WindowCommands::on_reading<&WindowCommands::inner_position>},
            {"inner_size", &WindowCommands::on_reading<&WindowCommands::inner_size>},
            {"internal_toggle_maximize", &WindowCommands::internal_toggle_maximize},
            {"is_closable", &WindowCommands::flag<&WindowFlags::closable>},
            {"is_decorated", &WindowCommands::flag<&WindowFlags::decorated>},
            {"is_enabled", &WindowCommands::flag<&WindowFlags::enabled>},
            {"is_focused", &WindowCommands::flag<&WindowFlags::focused>},
            {"is_fullscreen", &WindowCommands::flag<&WindowFlags::fullscreen>},
            {"is_maximizable", &WindowCommands::flag<&WindowFlags::maximizable>},
            {"is_maximized", &WindowCommands::flag<&WindowFlags::maximized>},
            {"is_minimizable", &WindowCommands::flag<&WindowFlags::minimizable>},
            {"is_minimized", &WindowCommands::flag<&WindowFlags::minimized>},
            {"is_resizable", &WindowCommands::flag<&WindowFlags::resizable>},
            {"is_visible", &WindowCommands::flag<&WindowFlags::visible>},
            {"monitor_from_point", &WindowCommands::monitor_from_point},
            {"outer_position", &WindowCommands::on_reading<&WindowCommands::outer_position>},
            {"outer_size", &WindowCommands::on_reading<&WindowCommands::outer_size>},
            {"primary_monitor", &WindowCommands::primary_monitor},
            {"scale_factor", &WindowCommands::on_reading<&WindowCommands::scale_factor>},
            {"theme", &WindowCommands::theme},
            {"title", &WindowCommands::on_reading<&WindowCommands::title>},
        };
        return table;
    }

    explicit WindowCommands(std::shared_ptr<WindowDesktop> desktop) : desktop_(std::move(desktop)) {}

    [[nodiscard]] std::string_view name() const override { return "window"; }

    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        return {};
    }

private:
    // The one window a command concerns, as the desktop has it now.
    struct Target {
        std::string label;
        WindowReading reading;
    };

    Result<WindowDesktop*> desktop() const {
        if (desktop_ == nullptr) return make_error("the window commands have no desktop to read in this shell");
        return desktop_.get();
    }

    Result<Target> target(const Invoke& call) const {
        auto desktop = this->desktop();
        if (!desktop) return desktop.error();
        auto label = target_label(call, call.window_label);
        if (!label) return label.error();
        auto reading = (*desktop)->read_window(*label);
        if (!reading) return window_not_found(*label);
        return Target{std::move(*label), std::move(*reading)};
    }

    WindowFlags flags_of(const Target& target) const {
        const auto monitors = desktop_->monitors();
        const auto monitor = monitor_of(monitors, target.reading.outer);
        std::optional<PhysicalRect> work_area;
        if (monitor) work_area = monitors[*monitor].work_area;
        return window_flags(target.reading, window_config(host_->context().config, target.label), work_area);
    }

    // {label?}: one figure of the window.
    template <json (*answer)(const WindowReading&)>
    Result<json> on_reading(const Invoke& call) {
        auto target = this->target(call);
        if (!target) return target.error();
        return answer(target->reading);
    }

    static json inner_position(const WindowReading& reading) { return reading.inner.position; }
    static json inner_size(const WindowReading& reading) { return reading.inner.size; }
    static json outer_position(const WindowReading& reading) { return reading.outer.position; }
    static json outer_size(const WindowReading& reading) { return reading.outer.size; }
    static json scale_factor(const WindowReading& reading) { return reading.scale_factor; }
    static json title(const WindowReading& reading) { return reading.title; }

    // {label?}: one of the window's state flags.
    template <bool WindowFlags::*member>
    Result<json> flag(const Invoke& call) {
        auto target = this->target(call);
        if (!target) return target.error();
        return json(flags_of(*target).*member);
    }

    // {label?}: maximizes the window, or restores a maximized one, as a double click on its title
    // bar does. A window that cannot be maximized (it cannot be resized, or its configuration or
    // frame forbid maximizing) stays as it is; the call still succeeds, as the double click
    // does nothing there either.
    Result<json> internal_toggle_maximize(const Invoke& call) {
        auto target = this->target(call);
        if (!target) return target.error();
        const WindowFlags flags = flags_of(*target);
        if (flags.maximizable) desktop_->set_maximized(target->label, !flags.maximized);
        return json(nullptr);
    }

    Result<json> get_all_windows(const Invoke&) {
        auto desktop = this->desktop();
        if (!desktop) return desktop.error();
        return json((*desktop)->window_labels());
    }

    Result<json> available_monitors(const Invoke&) {
        auto desktop = this->desktop();
        if (!desktop) return desktop.error();
        return json((*desktop)->monitors());
    }

    // {label?}: the monitor that holds most of the window, or null when there is none.
    Result<json> current_monitor(const Invoke& call) {
        auto target = this->target(call);
        if (!target) return target.error();
        const auto monitors = desktop_->monitors();
        return monitor_or_null(monitors, monitor_of(monitors, target->reading.outer));
    }

    Result<json> primary_monitor(const Invoke&) {
        auto desktop = this->desktop();
        if (!desktop) return desktop.error();
        const auto monitors = (*desktop)->monitors();
        const auto primary = std::ranges::find_if(monitors, &Monitor::primary);
        return primary != monitors.end() ? json(*primary) : json(nullptr);
    }

    // {x, y}: the monitor under that point of the screen, or null.
    Result<json> monitor_from_point(const Invoke& call) {
        auto desktop = this->desktop();
        if (!desktop) return desktop.error();
        auto x = arg<double>(call, "x");
        if (!x) return x.error();
        auto y = arg<double>(call, "y");
        if (!y) return y.error();
        const auto monitors = (*desktop)->monitors();
        return monitor_or_null(monitors, monitor_at(monitors, *x, *y));
    }

    Result<json> cursor_position(const Invoke&) {
        auto desktop = this->desktop();
        if (!desktop) return desktop.error();
        const auto position = (*desktop)->cursor_position();
        if (!position) return make_error("the pointer is not on this program's screen");
        return json(*position);
    }

    // {label?}: "light" or "dark", from the toolkit's theme settings, which all windows share.
    Result<json> theme(const Invoke& call) {
        auto target = this->target(call);
        if (!target) return target.error();
        return json(theme_text(theme_of(desktop_->theme_settings())));
    }

    std::shared_ptr<WindowDesktop> desktop_;
    PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> make_window_commands(std::shared_ptr<WindowDesktop> desktop) {
    return std::make_unique<WindowCommands>(std::move(desktop));
}

}  // namespace webshell::plugins
