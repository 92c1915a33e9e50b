// The "window", "webview" and "app" command groups over fake desktops: the JSON they answer,
// which window a call concerns, and their errors.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"
#include "webshell/plugins.hpp"
#include "webshell/version.hpp"
#include "webview/webview_desktop.hpp"
#include "window/window_desktop.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using namespace webshell::plugins;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;

// Answers from public fields that a test may change between two calls, and records maximize
// requests instead of carrying them out. A request therefore leaves the window's reading
// untouched, and a test that needs the new state has to set it itself.
class FakeWindowDesktop final : public WindowDesktop {
public:
    [[nodiscard]] std::vector<std::string> window_labels() const override {
        std::vector<std::string> labels;
        // The map keeps its keys sorted, so the labels come out in alphabetical order. The
        // expected answer of get_all_windows, "main" before "tools", rests on this.
        for (const auto& [label, reading] : windows) labels.push_back(label);
        return labels;
    }
    [[nodiscard]] std::optional<WindowReading> read_window(std::string_view label) const override {
        const auto found = windows.find(std::string(label));
        // An unknown label gives an empty reading rather than a default window, which is what lets
        // the commands answer "not found" for "settings".
        if (found == windows.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] std::vector<Monitor> monitors() const override { return screens; }
    [[nodiscard]] std::optional<PhysicalPosition> cursor_position() const override { return cursor; }
    [[nodiscard]] ThemeSettings theme_settings() const override { return theme; }
    void set_maximized(std::string_view label, bool maximized) override {
        maximize_requests.emplace_back(label, maximized);
    }

    std::map<std::string, WindowReading> windows;
    std::vector<Monitor> screens;
    std::optional<PhysicalPosition> cursor;
    // The starting theme is light: a plain name, no dark preference and no theme variable. Tests
    // change one of these to get another answer.
    ThemeSettings theme{"Adwaita", false, std::nullopt};
    std::vector<std::pair<std::string, bool>> maximize_requests;
};

// Serves a fixed list of web views and notes the label of each inspector request, so a test can
// tell a command that was turned down earlier from one that got as far as the desktop.
class FakeWebviewDesktop final : public WebviewDesktop {
public:
    [[nodiscard]] std::vector<WebviewReading> webviews() const override { return views; }
    Result<void> toggle_devtools(std::string_view label) override {
        // The label is recorded before the refusal is looked at, so a refused request also adds an
        // entry to the list.
        toggled.emplace_back(label);
        if (refuse) return make_error("the inspector is not available");
        return {};
    }

    std::vector<WebviewReading> views;
    std::vector<std::string> toggled;
    bool refuse = false;
};

// A 1366x768 monitor at scale factor 2 and a second one to its right without a name.
std::vector<Monitor> two_monitors() {
    // The areas touch without overlapping: the first spans x from 0 up to 2732, where the second
    // begins. The first also keeps 64 pixels at its top out of the work area, 64 + 1472 = 1536, so
    // tests can tell the area from the work area.
    return {
        Monitor{.name = "eDP-1",
                .area = {{0, 0}, {2732, 1536}},
                .work_area = {{0, 64}, {2732, 1472}},
                .scale_factor = 2,
                .primary = true},
        Monitor{.name = std::nullopt,
                .area = {{2732, 0}, {1920, 1080}},
                .work_area = {{2732, 0}, {1920, 1080}},
                .scale_factor = 1,
                .primary = false},
    };
}

// The program's window, maximized on the first monitor without the resize action, and a
// resizable second window on the other monitor.
WindowReading main_window() {
    WindowReading window;
    window.title = "App-Sample";
    window.inner = {{2, 104}, {2730, 1432}};
    // This frame equals the first monitor's work area exactly, while the maximized flag of the
    // reading is never set. The answer true for is_maximized therefore has to come from comparing
    // the frame with the work area.
    window.outer = {{0, 64}, {2732, 1472}};
    window.scale_factor = 2;
    window.visible = true;
    window.focused = true;
    // The first two values stand for resize and maximize, both withheld here; the frame still
    // offers to minimize and to close.
    window.frame_actions = FrameActions{false, false, true, true};
    return window;
}

WindowReading tools_window() {
    WindowReading window;
    window.title = "Tools";
    window.inner = {{3000, 100}, {800, 600}};
    // The frame starts at x 2999 and ends at 2999 + 802 = 3801, wholly inside the second monitor,
    // which makes that one the window's current monitor.
    window.outer = {{2999, 80}, {802, 621}};
    window.visible = true;
    window.frame_actions = FrameActions{true, true, true, true};
    return window;
}

// Wires the fake host, both fake desktops and the three command groups together for one test. The
// desktops are shared with the groups, so what a test changes in them after construction shows in
// later calls.
struct Fixture {
    Fixture() {
        WindowConfig main;
        main.label = "main";
        // Without the resize ability the window cannot be maximized by command either, so "main"
        // is the window on which a toggle must do nothing. "tools" keeps the defaults and is the
        // one that can be toggled.
        main.resizable = false;
        main.maximized = true;
        WindowConfig tools;
        tools.label = "tools";
        // Developer tools are turned on for "tools" alone. "main" leaves the option unset, which
        // has to count as off.
        tools.devtools = true;
        auto& context = host.mutable_context();
        context.config.app.windows = {main, tools};
        context.package_info.name = "QuillorentV1-Sample";
        context.package_info.version = SemVer{1, 0, 0, "", ""};

        // The default initializers of the members have already run when the constructor body
        // starts, so both desktop pointers are valid here although they are declared further down.
        window_desktop->windows = {{"main", main_window()}, {"tools", tools_window()}};
        window_desktop->screens = two_monitors();
        window_desktop->cursor = PhysicalPosition{-5, 1200};
        // The view of "tools" begins 40 pixels down and is 560 high, and 40 + 560 = 600 is the
        // window's inner height. The commands report this position within the window, not one on
        // the screen.
        webview_desktop->views = {{"main", "main", {{0, 0}, {2730, 1432}}}, {"tools", "tools", {{0, 40}, {800, 560}}}};

        BuiltinDesktops desktops{window_desktop, webview_desktop};
        for (const char* name : {"window", "webview", "app"}) {
            auto plugin = builtin_command_group(name, desktops);
            // A non-fatal check is used because GoogleTest's fatal assertions return from the
            // function, which a constructor does not allow.
            EXPECT_TRUE(plugin->setup(host, nullptr));
            groups.emplace(name, std::move(plugin));
        }
    }

    // Calls "plugin:<group>|<command>" from the window "main".
    ReplyValue call(const std::string& group, const std::string& command, json body = json::object()) {
        // The call object is moved into the handler, while the recorded answer stays here to be
        // read afterwards. It is read as soon as handle returns, so these commands have to answer
        // before returning.
        auto recorded = make_call("plugin:" + group + "|" + command, std::move(body));
        EXPECT_TRUE(groups.at(group)->handle(command, std::move(recorded.call))) << command;
        EXPECT_TRUE(recorded.answer->has_value()) << command;
        // Falls back to a failed reply when nothing was answered, so the test reports a mismatch
        // instead of reading an empty optional.
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    FakePluginHost host;
    std::shared_ptr<FakeWindowDesktop> window_desktop = std::make_shared<FakeWindowDesktop>();
    std::shared_ptr<FakeWebviewDesktop> webview_desktop = std::make_shared<FakeWebviewDesktop>();
    // Declared last, so the plugins are destroyed first, while the host they were set up with
    // still exists.
    std::map<std::string, std::unique_ptr<Plugin>> groups;
};

struct Expected {
    const char* command;
    json args;
    bool ok;
    json value;
};

// Runs the rows in order on one fixture, so requests recorded by an earlier row are still there
// for a later one. The trace names the command and its arguments, which tells apart rows that
// repeat a command.
void expect_answers(Fixture& fixture, const std::string& group, std::initializer_list<Expected> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        const ReplyValue answer = fixture.call(group, c.command, c.args);
        EXPECT_EQ(answer.ok, c.ok);
        // The json type compares integers and floats by value, so 2 and 2.0 count as equal and a
        // row does not pin down which of the two was sent.
        EXPECT_EQ(answer.value, c.value);
    }
}

const json kFirstMonitor = {
    {"name", "eDP-1"},
    {"position", {{"x", 0}, {"y", 0}}},
    {"size", {{"width", 2732}, {"height", 1536}}},
    {"workArea", {{"position", {{"x", 0}, {"y", 64}}}, {"size", {{"width", 2732}, {"height", 1472}}}}},
    {"scaleFactor", 2.0},
};
// A monitor without a name keeps the "name" key with a null value; leaving the key out would not
// compare equal.
const json kSecondMonitor = {
    {"name", nullptr},
    {"position", {{"x", 2732}, {"y", 0}}},
    {"size", {{"width", 1920}, {"height", 1080}}},
    {"workArea", {{"position", {{"x", 2732}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1080}}}}},
    {"scaleFactor", 1.0},
};

// Calls come from "main", so a row without a label reads that window. A null label is treated like
// an absent one: scale_factor still answers 2, the figure of "main".
TEST(WindowCommands, FiguresOfTheCallingWindowOrOfTheLabelledOne) {
    Fixture fixture;
    const json tools = {{"label", "tools"}};
    expect_answers(fixture, "window",
                   {
                       {"title", json::object(), true, "App-Sample"},
                       {"title", tools, true, "Tools"},
                       {"inner_position", json::object(), true, {{"x", 2}, {"y", 104}}},
                       {"inner_size", json::object(), true, {{"width", 2730}, {"height", 1432}}},
                       {"outer_position", tools, true, {{"x", 2999}, {"y", 80}}},
                       {"outer_size", tools, true, {{"width", 802}, {"height", 621}}},
                       {"scale_factor", json::object(), true, 2.0},
                       {"scale_factor", {{"label", nullptr}}, true, 2.0},
                       {"get_all_windows", json::object(), true, {"main", "tools"}},
                   });
}

// For "main" the configuration rules out resizing, and maximizing goes with it, yet the window
// counts as maximized because it covers the work area. The two answers are independent:
// is_maximized reports a state, is_maximizable an ability.
TEST(WindowCommands, StateFlagsOfAFixedMaximizedWindowAndOfAResizableOne) {
    Fixture fixture;
    const json tools = {{"label", "tools"}};
    expect_answers(fixture, "window",
                   {
                       {"is_maximized", json::object(), true, true},  // covers its monitor's work area
                       {"is_resizable", json::object(), true, false},
                       {"is_maximizable", json::object(), true, false},
                       {"is_minimizable", json::object(), true, true},
                       {"is_closable", json::object(), true, true},
                       {"is_focused", json::object(), true, true},
                       {"is_visible", json::object(), true, true},
                       {"is_decorated", json::object(), true, true},
                       {"is_enabled", json::object(), true, true},
                       {"is_minimized", json::object(), true, false},
                       {"is_fullscreen", json::object(), true, false},
                       {"is_maximized", tools, true, false},
                       {"is_resizable", tools, true, true},
                       {"is_maximizable", tools, true, true},
                       {"is_focused", tools, true, false},
                   });
}

// Left and top edges belong to a monitor, right and bottom edges do not. So x 2732 is already on
// the second monitor, 2731.5 still on the first, and y 1080 is below the second, whose last row is
// 1079.
TEST(WindowCommands, MonitorsAvailableCurrentPrimaryAndFromAPoint) {
    Fixture fixture;
    expect_answers(fixture, "window",
                   {
                       {"available_monitors", json::object(), true, {kFirstMonitor, kSecondMonitor}},
                       {"primary_monitor", json::object(), true, kFirstMonitor},
                       {"current_monitor", json::object(), true, kFirstMonitor},
                       {"current_monitor", {{"label", "tools"}}, true, kSecondMonitor},
                       {"monitor_from_point", {{"x", 2732}, {"y", 0}}, true, kSecondMonitor},
                       {"monitor_from_point", {{"x", 2731.5}, {"y", 1535.5}}, true, kFirstMonitor},
                       {"monitor_from_point", {{"x", 3000}, {"y", 1080}}, true, nullptr},
                       {"monitor_from_point", {{"x", -1}, {"y", 10}}, true, nullptr},
                   });
    // With no monitor marked primary the answer is null; the first monitor is not offered in its
    // place. A window off every monitor does get a substitute, the nearest one.
    fixture.window_desktop->screens[0].primary = false;
    fixture.window_desktop->windows["main"].outer = {{-4000, -4000}, {10, 10}};
    expect_answers(fixture, "window",
                   {
                       {"primary_monitor", json::object(), true, nullptr},
                       {"current_monitor", json::object(), true, kFirstMonitor},  // the nearest
                   });
    fixture.window_desktop->screens.clear();
    expect_answers(fixture, "window",
                   {
                       {"available_monitors", json::object(), true, json::array()},
                       {"current_monitor", json::object(), true, nullptr},
                   });
}

TEST(WindowCommands, CursorAndTheme) {
    Fixture fixture;
    expect_answers(fixture, "window",
                   {
                       {"cursor_position", json::object(), true, {{"x", -5}, {"y", 1200}}},
                       {"theme", json::object(), true, "light"},
                   });
    // An unknown pointer position is an error with a text, unlike a monitor that was not found,
    // which is a successful null.
    fixture.window_desktop->cursor.reset();
    fixture.window_desktop->theme.prefer_dark = true;
    expect_answers(fixture, "window",
                   {
                       {"cursor_position", json::object(), false, "the pointer is not on this program's screen"},
                       {"theme", json::object(), true, "dark"},
                   });
}

TEST(WindowCommands, ToggleMaximizeActsOnlyOnWindowsThatCanBeMaximized) {
    Fixture fixture;
    const json tools = {{"label", "tools"}};
    // Toggling a window that cannot be maximized still answers null and no error, so only the
    // recorded requests show whether anything was asked of the desktop.
    EXPECT_EQ(fixture.call("window", "internal_toggle_maximize").value, nullptr);
    EXPECT_EQ(fixture.window_desktop->maximize_requests.size(), 0U) << "the fixed window stays as it is";
    EXPECT_EQ(fixture.call("window", "internal_toggle_maximize", tools).value, nullptr);
    // The fake never applies a request, so the test sets the new state by hand. The second toggle
    // then reads a maximized window and asks for false.
    fixture.window_desktop->windows["tools"].maximized = true;
    EXPECT_EQ(fixture.call("window", "internal_toggle_maximize", tools).value, nullptr);
    EXPECT_EQ(fixture.window_desktop->maximize_requests,
              (std::vector<std::pair<std::string, bool>>{{"tools", true}, {"tools", false}}));
}

// Covers three kinds of bad argument: a label no window has, a value of the wrong type and a
// required key left out. The texts are compared whole, so the argument and command named in them
// are part of what callers can rely on.
TEST(WindowCommands, BadArgumentsAndUnknownWindows) {
    Fixture fixture;
    expect_answers(
        fixture, "window",
        {
            {"title", {{"label", "settings"}}, false, "window `settings` not found"},
            {"is_maximized", {{"label", "settings"}}, false, "window `settings` not found"},
            {"internal_toggle_maximize", {{"label", "settings"}}, false, "window `settings` not found"},
            {"current_monitor", {{"label", "settings"}}, false, "window `settings` not found"},
            {"inner_size", {{"label", 5}}, false,
             "invalid args `label` for command `inner_size`: invalid type: integer `5`, expected a string"},
            {"monitor_from_point", {{"x", 1}}, false,
             "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y"},
            {"monitor_from_point", {{"x", "1"}, {"y", 1}}, false,
             "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected f64"},
        });
    // The toggle for the unknown window must fail before any request reaches the desktop.
    EXPECT_TRUE(fixture.window_desktop->maximize_requests.empty());
}

TEST(WindowCommands, WithoutADesktopEveryCommandIsAnError) {
    FakePluginHost host;
    const std::pair<std::string, std::string> groups[] = {
        {"window", "the window commands have no desktop to read in this shell"},
        {"webview", "the web view commands have no desktop to read in this shell"},
    };
    for (const auto& [group, error] : groups) {
        auto plugin = builtin_command_group(group);
        ASSERT_TRUE(plugin->setup(host, nullptr));
        for (const auto command : plugin->commands()) {
            SCOPED_TRACE(group + "|" + std::string(command));
            // Both coordinates go along with every command because monitor_from_point requires
            // them. Without them an argument error could appear in place of the error about the
            // desktop.
            auto recorded = make_call("plugin:" + group + "|" + std::string(command), {{"x", 1}, {"y", 1}});
            ASSERT_TRUE(plugin->handle(command, std::move(recorded.call)));
            ASSERT_TRUE(recorded.answer->has_value());
            EXPECT_FALSE((*recorded.answer)->ok);
            EXPECT_EQ((*recorded.answer)->value, error);
        }
    }
}

TEST(WebviewCommands, WebviewsWhereTheySitAndTheirErrors) {
    Fixture fixture;
    expect_answers(
        fixture, "webview",
        {
            {"get_all_webviews", json::object(), true,
             {{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "tools"}, {"windowLabel", "tools"}}}},
            {"webview_position", json::object(), true, {{"x", 0}, {"y", 0}}},
            {"webview_size", json::object(), true, {{"width", 2730}, {"height", 1432}}},
            {"webview_position", {{"label", "tools"}}, true, {{"x", 0}, {"y", 40}}},
            {"webview_size", {{"label", "tools"}}, true, {{"width", 800}, {"height", 560}}},
            {"webview_size", {{"label", "other"}}, false, "webview `other` not found"},
            {"webview_position", {{"label", true}}, false,
             "invalid args `label` for command `webview_position`: invalid type: boolean `true`, expected a string"},
        });
}

// The label is looked up first, then the configuration of the window the view sits in, and only
// then is the desktop asked. Each step has its own error text.
TEST(WebviewCommands, DevtoolsOpenOnlyWhereTheWindowsConfigurationEnablesThem) {
    Fixture fixture;
    expect_answers(fixture, "webview",
                   {
                       {"internal_toggle_devtools", json::object(), false,
                        "developer tools are not enabled for webview `main`: the configuration of window `main` does "
                        "not turn on `devtools`"},
                       {"internal_toggle_devtools", {{"label", "nope"}}, false, "webview `nope` not found"},
                       {"internal_toggle_devtools", {{"label", "tools"}}, true, nullptr},
                   });
    // Exactly one entry: neither the call for "main" nor the one for "nope" got as far as the
    // desktop.
    EXPECT_EQ(fixture.webview_desktop->toggled, std::vector<std::string>{"tools"});
    // The configuration now allows the call but the desktop refuses it, and the desktop's own text
    // has to reach the caller unchanged.
    fixture.webview_desktop->refuse = true;
    expect_answers(fixture, "webview",
                   {{"internal_toggle_devtools", {{"label", "tools"}}, false, "the inspector is not available"}});
}

TEST(AppCommands, PackageNameAndVersionAndTheShellsVersion) {
    Fixture fixture;
    expect_answers(fixture, "app",
                   {
                       {"name", json::object(), true, "QuillorentV1-Sample"},
                       {"version", json::object(), true, "1.0.0"},
                       {"shell_version", json::object(), true, std::string(kShellVersion)},
                   });
    // The version is changed after setup and must show in the next answer, so the group may not
    // keep a copy from setup. The earlier 1.0.0 has empty extra parts and must print without a
    // trailing "-" or "+".
    fixture.host.mutable_context().package_info.version = SemVer{2, 10, 0, "beta.1", "build.5"};
    expect_answers(fixture, "app", {{"version", json::object(), true, "2.10.0-beta.1+build.5"}});
}

TEST(AppCommands, VersionTextReadsBackAsTheSameVersion) {
    for (const char* text : {"1.0.0", "0.1.0", "2.10.3-rc.1", "3.0.0+20240101", "1.2.3-beta.1+build.5"}) {
        SCOPED_TRACE(text);
        const auto version = parse_semver(text);
        // This check is fatal because the next line dereferences the result.
        ASSERT_TRUE(version);
        EXPECT_EQ(to_string(*version), text);
    }
    EXPECT_TRUE(parse_semver(kShellVersion));
}

}  // namespace
