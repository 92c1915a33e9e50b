// What the window commands read from the desktop: the shell's windows, the monitors, the
// pointer and the theme settings. The GTK backend reads them from GTK and the X server
// (window_desktop_gtk.cpp); tests give a fake.
//
// Positions and sizes are device pixels, the pixels the X server and the monitors count; they
// do not change with the scale factor. A page gets CSS pixels by dividing them by the scale
// factor (window.devicePixelRatio).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/plugin.hpp"

namespace webshell::plugins {

// A point on the screen, in device pixels: {"x", "y"}.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const PhysicalPosition&) const = default;
};

// {"width", "height"}, in device pixels.
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;

    bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
    std::optional<std::string> name;  // the output's name ("DP-1"), when the system gives one
    PhysicalRect area;
    PhysicalRect work_area;  // the area without panels and docks
    double scale_factor = 1;
    bool primary = false;
};

// The actions the window manager's frame offers the user (_NET_WM_ALLOWED_ACTIONS).
struct FrameActions {
    bool resize = false;
    bool maximize = false;
    bool minimize = false;
    bool close = false;

    bool operator==(const FrameActions&) const = default;
};

// One of the shell's windows as the toolkit and the window manager have it now.
struct WindowReading {
    std::string title;
    PhysicalRect inner;  // the client area, where the web view is
    PhysicalRect outer;  // the client area with the window manager's frame around it
    double scale_factor = 1;
    // What the window asks of the window manager.
    bool resizable = true;
    bool deletable = true;
    bool decorated = true;
    bool sensitive = true;  // takes input
    bool visible = false;   // shown (a minimized window is still shown)
    // What the window manager made of it.
    bool focused = false;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    std::optional<FrameActions> frame_actions;  // none while no window manager publishes them
};

// The toolkit's theme settings: GTK's "gtk-theme-name" and "gtk-application-prefer-dark-theme",
// and the GTK_THEME variable ("Adwaita:dark"), which takes the place of both when set.
struct ThemeSettings {
    std::string theme_name;
    bool prefer_dark = false;
    std::optional<std::string> theme_variable;
};

// The desktop side of the window commands. Used on the main thread only.
class WindowDesktop {
public:
    virtual ~WindowDesktop() = default;

    // The labels of the shell's windows, in the toolkit's order.
    [[nodiscard]] virtual std::vector<std::string> window_labels() const = 0;
    // The window of that label now, or nothing when the shell has no such window.
    [[nodiscard]] virtual std::optional<WindowReading> read_window(std::string_view label) const = 0;
    [[nodiscard]] virtual std::vector<Monitor> monitors() const = 0;
    // Where the pointer is, or nothing when it is on another X screen.
    [[nodiscard]] virtual std::optional<PhysicalPosition> cursor_position() const = 0;
    [[nodiscard]] virtual ThemeSettings theme_settings() const = 0;
    // Asks the window manager to maximize or restore the window; it acts later.
    virtual void set_maximized(std::string_view label, bool maximized) = 0;
};

void to_json(nlohmann::json& json, const PhysicalPosition& position);
void to_json(nlohmann::json& json, const PhysicalSize& size);
// {"name", "position", "size", "workArea": {"position", "size"}, "scaleFactor"}
void to_json(nlohmann::json& json, const Monitor& monitor);

// The "window" command group over a desktop; without one its commands answer an error.
std::unique_ptr<Plugin> make_window_commands(std::shared_ptr<WindowDesktop> desktop);

// The GTK backend's desktop (window_desktop_gtk.cpp).
std::shared_ptr<WindowDesktop> gtk_window_desktop();

}  // namespace webshell::plugins
