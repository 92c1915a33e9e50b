// The window commands' decisions that need no desktop: which monitor holds a point or a
// window, what the theme settings mean, and what a window's configuration and frame let the
// user do with it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "webshell/config.hpp"
#include "webshell/invoke.hpp"
#include "webshell/result.hpp"
#include "window/window_desktop.hpp"

namespace webshell::plugins {

// The monitor whose area holds the point; an area holds its left and top edges, not its right
// and bottom ones.
std::optional<std::size_t> monitor_at(std::span<const Monitor> monitors, double x, double y);

// The monitor that holds the largest part of `rect`; for a rectangle on no monitor, the one
// nearest to it. The first in the list wins a tie.
std::optional<std::size_t> monitor_of(std::span<const Monitor> monitors, const PhysicalRect& rect);

Theme theme_of(const ThemeSettings& settings);
// "light" or "dark"
std::string_view theme_text(Theme theme);

// The frame's actions from the names of the atoms the window manager lists
// ("_NET_WM_ACTION_RESIZE", ...). Maximizing takes both the horizontal and the vertical action.
FrameActions frame_actions_from(std::span<const std::string> action_names);

// What the page learns of a window's state. An ability (resizable, maximizable, minimizable,
// closable) is there only when the window's configuration, the window and its window manager's
// frame all allow it; a window that cannot be resized cannot be maximized or restored either.
struct WindowFlags {
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = false;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool focused = false;
    bool visible = false;
    bool decorated = false;
    bool enabled = false;
};

// `work_area` is the work area of the window's monitor. A window is maximized when its window
// manager says so, and also when it cannot be resized and its frame covers the work area: such
// a window is kept at its maximized size after the window manager lets go of the state (as
// openbox does), and looks maximized to the user.
WindowFlags window_flags(const WindowReading& reading, const WindowConfig& config,
                         const std::optional<PhysicalRect>& work_area);

// The configuration of the window of that label; the shell's defaults, which limit nothing,
// for a window that has none.
const WindowConfig& window_config(const Config& config, std::string_view label);

// The label of the window or web view a command acts on: its optional `label` argument, else
// `caller` (the calling window's or web view's own label).
Result<std::string> target_label(const Invoke& call, std::string_view caller);

}  // namespace webshell::plugins
