// The window commands' decisions without a desktop: monitors from points and windows, the
// theme from GTK's settings, the frame's actions, and the state flags a page learns.
#include "window/window_state.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace webshell;
using namespace webshell::plugins;

// The work area equals the whole area and no monitor is primary, since the tests using this helper
// look at positions alone.
Monitor monitor(std::string name, PhysicalRect area) {
    return Monitor{.name = std::move(name), .area = area, .work_area = area, .scale_factor = 1, .primary = false};
}

PhysicalRect rect(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
    return {{x, y}, {width, height}};
}

// Two monitors side by side and a third to the left of the origin, lower down, with a gap.
const std::vector<Monitor> kMonitors = {
    monitor("left", rect(0, 0, 1920, 1080)),
    monitor("right", rect(1920, 0, 2560, 1440)),
    monitor("far", rect(-1300, 1200, 1280, 1024)),
};

// Turns an index into a name so that failures read as "left" or "right". The index must come from
// a search in kMonitors, as no bounds are checked; an empty one stays empty.
std::optional<std::string> name_of(std::optional<std::size_t> index) {
    if (!index) return std::nullopt;
    return kMonitors[*index].name;
}

// A monitor spans from its left and top edge up to, but not including, its right and bottom edge.
// "far" runs from -1300 to -1300 + 1280 = -20 and from 1200 to 2224, so (-20.5, 2223.9) is inside
// and (-20, 2224) is not. The point (-0.5, 0) shows that coordinates must not be cut to whole
// numbers first: that would give 0 and land on "left".
TEST(WindowState, MonitorAtAPointHoldsItsLeftAndTopEdgesOnly) {
    struct Case {
        double x, y;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {0, 0, "left"},
        {1919.5, 1079.9, "left"},
        {1920, 0, "right"},  // the right edge of "left" is the left edge of "right"
        {4479, 1439, "right"},
        {4480, 100, std::nullopt},
        {100, 1080, std::nullopt},  // just below "left"
        {-1300, 1200, "far"},
        {-20.5, 2223.9, "far"},
        {-20, 2224, std::nullopt},
        {-0.5, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(name_of(monitor_at(kMonitors, c.x, c.y)), c.expected);
    }
    EXPECT_EQ(monitor_at({}, 0, 0), std::nullopt);
}

// The largest overlap decides. The frame from 1800 to 2800 has 120 columns on "left" and 880 on
// "right", so "right" holds it. The one from 1420 to 2420 has 500 on each, and the earlier monitor
// in the list wins the tie.
TEST(WindowState, TheMonitorOfAWindowHoldsMostOfItOrIsTheNearest) {
    struct Case {
        const char* what;
        PhysicalRect frame;
        std::optional<std::string> expected;
    };
    // Frames that overlap nothing go to the nearest monitor. The one above "far" ends at (-1100,
    // -800): "far" is 2000 below it, while "left" is 1100 across and 800 down, about 1360 in a
    // straight line, so "left" is nearer. The empty frame has no overlap to measure but still
    // belongs to the monitor it lies on.
    const Case cases[] = {
        {"inside one", rect(100, 100, 800, 600), "left"},
        {"mostly on the right", rect(1800, 0, 1000, 700), "right"},
        {"half and half: the first wins", rect(1420, 0, 1000, 500), "left"},
        {"the maximized window of a 2560x1440 screen placed too far", rect(2241, 168, 2562, 1442), "right"},
        {"off every monitor, beyond the right one", rect(5000, 200, 300, 300), "right"},
        {"off every monitor, above the far one", rect(-1200, -900, 100, 100), "left"},
        {"off every monitor, below the far one", rect(-1100, 3000, 100, 100), "far"},
        {"empty, on a monitor", rect(300, 300, 0, 0), "left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(name_of(monitor_of(kMonitors, c.frame)), c.expected);
    }
    EXPECT_EQ(monitor_of({}, rect(0, 0, 10, 10)), std::nullopt);
}

// A name counts as dark when it ends in "-dark" in any letter case, so "Yaru-Dark" is dark and
// "Darkness" is not. In the variable, a "dark" after the colon does the same.
TEST(WindowState, ThemeFromGtkSettingsAndTheGtkThemeVariable) {
    struct Case {
        ThemeSettings settings;
        Theme expected;
    };
    const Case cases[] = {
        {{"Adwaita", false, std::nullopt}, Theme::Light},
        {{"Adwaita", true, std::nullopt}, Theme::Dark},
        {{"Adwaita-dark", false, std::nullopt}, Theme::Dark},
        {{"Yaru-Dark", false, std::nullopt}, Theme::Dark},
        {{"Darkness", false, std::nullopt}, Theme::Light},
        {{"", false, std::nullopt}, Theme::Light},
        // The variable replaces the name and the preference.
        {{"Adwaita", false, "Adwaita:dark"}, Theme::Dark},
        {{"Adwaita", true, "Adwaita"}, Theme::Light},
        {{"Adwaita", false, "HighContrast:DARK"}, Theme::Dark},
        {{"Adwaita", false, "Arc-Dark"}, Theme::Dark},
        {{"Adwaita-dark", false, "Adwaita:light"}, Theme::Light},
        {{"Adwaita", true, ""}, Theme::Dark},  // an empty variable counts as unset
    };
    for (const auto& c : cases) {
        // The placeholder keeps an unset variable apart from an empty one in the trace, two inputs
        // that have to give the same theme.
        SCOPED_TRACE(c.settings.theme_name + " / " + c.settings.theme_variable.value_or("(unset)"));
        EXPECT_EQ(theme_of(c.settings), c.expected);
    }
    EXPECT_EQ(theme_text(Theme::Light), "light");
    EXPECT_EQ(theme_text(Theme::Dark), "dark");
}

// Maximizing needs both the horizontal and the vertical action; one of them alone leaves every
// flag false. Actions such as shade, move or fullscreen in the list change nothing.
TEST(WindowState, FrameActionsFromTheWindowManagersList) {
    const std::vector<std::string> openbox_locked = {
        "_NET_WM_ACTION_CHANGE_DESKTOP", "_NET_WM_ACTION_SHADE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE",
        "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_FULLSCREEN"};
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    EXPECT_EQ(frame_actions_from(openbox_locked), (FrameActions{false, false, true, true}));
    const std::vector<std::string> full = {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                                           "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_MINIMIZE",
                                           "_NET_WM_ACTION_CLOSE"};
    EXPECT_EQ(frame_actions_from(full), (FrameActions{true, true, true, true}));
    const std::vector<std::string> one_way = {"_NET_WM_ACTION_MAXIMIZE_HORZ"};
    EXPECT_EQ(frame_actions_from(one_way), FrameActions{});
}

// The program's window: maximized, not resizable.
WindowConfig fixed_maximized() {
    WindowConfig config;
    config.resizable = false;
    config.maximized = true;
    return config;
}

// Sets only the frame and the visibility. The other fields keep their defaults, and each test
// overrides the ones it is about.
WindowReading reading(PhysicalRect outer) {
    WindowReading window;
    window.outer = outer;
    window.visible = true;
    return window;
}

// An ability holds only if the configuration, the GTK window and the frame all allow it. Losing
// resize also takes maximize away, whichever of the three withholds it, but not the other way
// round: a window that may not be maximized can still be resized.
TEST(WindowState, AbilitiesNeedTheConfigurationTheWindowAndTheFrame) {
    const FrameActions everything{true, true, true, true};
    struct Case {
        const char* what;
        WindowConfig config;
        bool gtk_resizable;
        bool deletable;
        // Empty means that no window manager told its actions, and then the frame sets no limit. A
        // present value with all flags false is the opposite and forbids all four.
        std::optional<FrameActions> frame;
        // resizable, maximizable, minimizable, closable
        std::array<bool, 4> expected;
    };
    WindowConfig no_minimize;
    no_minimize.minimizable = false;
    WindowConfig no_close;
    no_close.closable = false;
    WindowConfig no_maximize;
    no_maximize.maximizable = false;
    const Case cases[] = {
        {"defaults, no window manager", WindowConfig{}, true, true, std::nullopt, {true, true, true, true}},
        {"defaults, a full frame", WindowConfig{}, true, true, everything, {true, true, true, true}},
        {"not resizable by configuration: no maximizing either", fixed_maximized(), true, true, everything,
         {false, false, true, true}},
        {"GTK will not resize", WindowConfig{}, false, true, everything, {false, false, true, true}},
        {"the frame offers no resize or maximize", WindowConfig{}, true, true, FrameActions{false, false, true, true},
         {false, false, true, true}},
        {"the frame offers resize only", WindowConfig{}, true, true, FrameActions{true, false, true, true},
         {true, false, true, true}},
        {"not maximizable by configuration", no_maximize, true, true, everything, {true, false, true, true}},
        {"not minimizable by configuration", no_minimize, true, true, everything, {true, true, false, true}},
        {"not closable by configuration", no_close, true, true, everything, {true, true, true, false}},
        {"GTK says not deletable", WindowConfig{}, true, false, everything, {true, true, true, false}},
        {"the frame offers nothing", WindowConfig{}, true, true, FrameActions{}, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowReading window = reading(rect(0, 0, 800, 600));
        window.resizable = c.gtk_resizable;
        window.deletable = c.deletable;
        window.frame_actions = c.frame;
        // No work area is passed because the maximized state is not looked at here; the four
        // abilities do not depend on it.
        const WindowFlags flags = window_flags(window, c.config, std::nullopt);
        EXPECT_EQ((std::array<bool, 4>{flags.resizable, flags.maximizable, flags.minimizable, flags.closable}),
                  c.expected);
    }
}

// The window manager's word is enough by itself, even for an 800x600 window. Without it, the frame
// has to cover the work area, the window has to be fixed by its configuration, and it must not be
// in fullscreen.
TEST(WindowState, MaximizedIsTheWindowManagersStateOrAFixedWindowCoveringTheWorkArea) {
    const PhysicalRect work_area = rect(0, 0, 1366, 768);
    const PhysicalRect covering = rect(0, 0, 1368, 770);  // openbox's frame around a 1366x749 client
    struct Case {
        const char* what;
        WindowConfig config;
        PhysicalRect outer;
        bool wm_maximized;
        bool fullscreen;
        std::optional<PhysicalRect> work_area;
        bool expected;
    };
    // Covering means reaching all four edges, not just being large enough. The 2562x1442 frame is
    // bigger than the 2560x1440 work area but starts at (320, 168), leaving strips free at the
    // left and top. A height of 767 against 768 fails as well, while the 1368x770 frame may stick
    // out.
    const Case cases[] = {
        {"the window manager says so", WindowConfig{}, rect(0, 0, 800, 600), true, false, work_area, true},
        {"a fixed window covering the work area", fixed_maximized(), covering, false, false, work_area, true},
        {"exactly the work area", fixed_maximized(), work_area, false, false, work_area, true},
        {"a fixed window placed off the work area's corner", fixed_maximized(), rect(320, 168, 2562, 1442), false,
         false, rect(0, 0, 2560, 1440), false},
        {"a fixed window one pixel short", fixed_maximized(), rect(0, 0, 1366, 767), false, false, work_area, false},
        {"a resizable window the user made that large", WindowConfig{}, covering, false, false, work_area, false},
        {"a fixed window in fullscreen", fixed_maximized(), covering, false, true, work_area, false},
        {"a fixed window on no monitor", fixed_maximized(), covering, false, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowReading window = reading(c.outer);
        window.maximized = c.wm_maximized;
        window.fullscreen = c.fullscreen;
        EXPECT_EQ(window_flags(window, c.config, c.work_area).maximized, c.expected);
    }
}

// These flags follow the reading even where the configuration is at its defaults. The enabled flag
// comes from the window's sensitive field.
TEST(WindowState, TheOtherFlagsAreTheWindowsOwn) {
    WindowReading window = reading(rect(0, 0, 10, 10));
    window.minimized = true;
    window.focused = true;
    window.decorated = false;
    window.sensitive = false;
    window.visible = true;
    const WindowFlags flags = window_flags(window, WindowConfig{}, std::nullopt);
    EXPECT_TRUE(flags.minimized);
    EXPECT_TRUE(flags.focused);
    EXPECT_FALSE(flags.decorated);
    EXPECT_FALSE(flags.enabled);
    EXPECT_TRUE(flags.visible);
    EXPECT_FALSE(flags.fullscreen);
}

TEST(WindowState, WindowConfigByLabelOrNoLimits) {
    Config config;
    WindowConfig main = fixed_maximized();
    main.label = "main";
    WindowConfig tools;
    tools.label = "tools";
    tools.devtools = true;
    config.app.windows = {main, tools};
    EXPECT_FALSE(window_config(config, "main").resizable);
    EXPECT_EQ(window_config(config, "tools").devtools, std::optional<bool>(true));
    // A label without a configuration gets one that forbids nothing, so such a window keeps its
    // abilities.
    const WindowConfig& unknown = window_config(config, "other");
    EXPECT_TRUE(unknown.resizable && unknown.maximizable && unknown.minimizable && unknown.closable);
    // Developer tools are the exception to having no limits: an unset option counts as off, so an
    // unknown window does not get them.
    EXPECT_FALSE(unknown.devtools.value_or(false));
}

}  // namespace
