/*
 * Turns readings already taken from the desktop into answers for the window commands. Rectangles
 * are first converted to 64-bit edges, and the monitor searches and the maximized test compare
 * those edges instead of positions and sizes. Monitors are answered as indexes into the caller's
 * list, so an answer holds only while that list is unchanged. Nothing is kept between calls except
 * one constant default configuration.
 */
#include "window/window_state.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "webshell/args.hpp"

namespace webshell::plugins {
namespace {

// Edges as wide integers, so that no sum overflows.
struct Edges {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// The position is widened before the size is added: 2147483647 plus a width of 10 would not fit a
// 32-bit sum.
Edges edges(const PhysicalRect& rect) {
    return {rect.position.x, rect.position.y, std::int64_t{rect.position.x} + rect.size.width,
            std::int64_t{rect.position.y} + rect.size.height};
}

std::int64_t overlap_area(const Edges& a, const Edges& b) {
    const std::int64_t width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const std::int64_t height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Both signs must be checked before multiplying, since rectangles apart on both axes give two
    // negative extents: -10 by -20 would otherwise pass for an overlap of 200.
    return width > 0 && height > 0 ? width * height : 0;
}

// The squared distance between two rectangles that do not overlap.
std::int64_t squared_gap(const Edges& a, const Edges& b) {
    // At most one of the two differences is positive, and an axis on which the rectangles overlap
    // counts 0. With a.right 100 and b.left 130, dx is 30; with a dy of 40 the result is 2500.
    // Leaving out the square root keeps the order and stays in integers.
    const std::int64_t dx = std::max<std::int64_t>({0, b.left - a.right, a.left - b.right});
    const std::int64_t dy = std::max<std::int64_t>({0, b.top - a.bottom, a.top - b.bottom});
    return dx * dx + dy * dy;
}

bool covers(const PhysicalRect& outer, const PhysicalRect& inner) {
    const Edges a = edges(outer);
    const Edges b = edges(inner);
    return a.left <= b.left && a.top <= b.top && a.right >= b.right && a.bottom >= b.bottom;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    // Without this check the subtraction below would wrap around for a text shorter than the
    // suffix.
    if (text.size() < suffix.size()) return false;
    return std::ranges::equal(text.substr(text.size() - suffix.size()), suffix, [](char a, char b) {
        // The casts are needed because std::tolower is undefined for negative values, which a
        // plain char may hold.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ends_with_ignoring_case(a, b);
}

}  // namespace

std::optional<std::size_t> monitor_at(std::span<const Monitor> monitors, double x, double y) {
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        const Edges area = edges(monitors[index].area);
        // The half-open test gives a shared edge to one monitor only: with areas 0 to 1920 and
        // 1920 to 3840, x = 1920 belongs to the second, and 1919.5 still to the first.
        if (x >= static_cast<double>(area.left) && x < static_cast<double>(area.right) &&
            y >= static_cast<double>(area.top) && y < static_cast<double>(area.bottom)) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> monitor_of(std::span<const Monitor> monitors, const PhysicalRect& rect) {
    if (monitors.empty()) return std::nullopt;
    const Edges target = edges(rect);
    std::size_t best = 0;
    std::int64_t best_overlap = 0;
    for (std::size_t index = 0; index < monitors.size(); ++index) {
        const std::int64_t overlap = overlap_area(target, edges(monitors[index].area));
        if (overlap > best_overlap) {
            best = index;
            best_overlap = overlap;
        }
    }
    // Without any overlap, `best` is still 0, which is why the second pass can start from monitor
    // 0's gap. An empty rectangle also ends up here, and one lying inside a monitor has a gap of 0
    // to it.
    if (best_overlap > 0) return best;
    std::int64_t best_gap = squared_gap(target, edges(monitors[0].area));
    for (std::size_t index = 1; index < monitors.size(); ++index) {
        const std::int64_t gap = squared_gap(target, edges(monitors[index].area));
        if (gap < best_gap) {
            best = index;
            best_gap = gap;
        }
    }
    return best;
}

Theme theme_of(const ThemeSettings& settings) {
    std::string_view name = settings.theme_name;
    bool dark_variant = settings.prefer_dark;
    if (settings.theme_variable && !settings.theme_variable->empty()) {
        // "Name:variant"; the variable replaces the name and the preference.
        const std::string_view variable = *settings.theme_variable;
        // The last colon splits the variable; without one, substr(0, npos) keeps the whole text as
        // the name. "Foo:dark" is dark by its variant, "Foo-dark" by its name, and
        // "Foo-dark:light" is dark too, because the name's suffix is still tested below.
        const auto colon = variable.rfind(':');
        name = variable.substr(0, colon);
        dark_variant = colon != std::string_view::npos && equals_ignoring_case(variable.substr(colon + 1), "dark");
    }
    return dark_variant || ends_with_ignoring_case(name, "-dark") ? Theme::Dark : Theme::Light;
}

std::string_view theme_text(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

FrameActions frame_actions_from(std::span<const std::string> action_names) {
    const auto has = [&](std::string_view name) { return std::ranges::find(action_names, name) != action_names.end(); };
    return {
        .resize = has("_NET_WM_ACTION_RESIZE"),
        .maximize = has("_NET_WM_ACTION_MAXIMIZE_HORZ") && has("_NET_WM_ACTION_MAXIMIZE_VERT"),
        .minimize = has("_NET_WM_ACTION_MINIMIZE"),
        .close = has("_NET_WM_ACTION_CLOSE"),
    };
}

WindowFlags window_flags(const WindowReading& reading, const WindowConfig& config,
                         const std::optional<PhysicalRect>& work_area) {
    // Without a window manager that publishes its actions, the frame limits nothing.
    const FrameActions frame = reading.frame_actions.value_or(FrameActions{true, true, true, true});
    WindowFlags flags;
    flags.resizable = config.resizable && reading.resizable && frame.resize;
    // Built on the flag set just above, so the order of these two lines matters.
    flags.maximizable = flags.resizable && config.maximizable && frame.maximize;
    flags.minimizable = config.minimizable && frame.minimize;
    flags.closable = config.closable && reading.deletable && frame.close;
    flags.minimized = reading.minimized;
    flags.fullscreen = reading.fullscreen;
    // Fullscreen is excluded from the size test because a fullscreen window covers the work area
    // without being maximized. Without a known work area only the window manager's word counts.
    flags.maximized = reading.maximized || (!flags.resizable && !reading.fullscreen && work_area.has_value() &&
                                            covers(reading.outer, *work_area));
    flags.focused = reading.focused;
    flags.visible = reading.visible;
    flags.decorated = reading.decorated;
    flags.enabled = reading.sensitive;
    return flags;
}

const WindowConfig& window_config(const Config& config, std::string_view label) {
    // Static because the function returns a reference, which must stay valid after the call. A
    // label that is found yields a reference into `config` instead, so the caller must keep that
    // object alive.
    static const WindowConfig no_limits{};
    const auto& windows = config.app.windows;
    const auto found = std::ranges::find(windows, label, &WindowConfig::label);
    return found != windows.end() ? *found : no_limits;
}

Result<std::string> target_label(const Invoke& call, std::string_view caller) {
    auto label = arg<std::optional<std::string>>(call, "label");
    // A `label` that cannot be read is reported to the page and does not fall back to the caller.
    if (!label) return label.error();
    return label->has_value() ? std::move(**label) : std::string(caller);
}

}  // namespace webshell::plugins
