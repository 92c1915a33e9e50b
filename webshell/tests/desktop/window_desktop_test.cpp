// The window and web view commands on real GTK windows under Xvfb without a window manager:
// geometry from the X server, a frame that limits nothing, and WebKit's inspector opened and
// closed for a window whose configuration enables developer tools.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "../fake_plugin_host.hpp"
#include "gtk/windows_gtk.hpp"
#include "main_loop_pump.hpp"
#include "webshell/plugins.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;
using webshell::testing::pump_until;

// Sends window and web view commands to a real GTK window that holds a WebKit view and compares
// the answers with what the X server and WebKit report. The fixture sets up both command groups,
// and each test then calls show_window, which must come before any command because it creates and
// tags the window the commands look up by label. Answers are expected at once, without turning the
// main loop. The inspector opens and closes later, so those tests pump before they check it.
constexpr std::chrono::seconds kPumpLimit{20};

class WindowDesktopX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display (run under xvfb-run)";
        // Both groups are built from the same set of desktops.
        const auto desktops = plugins::builtin_desktops();
        for (const char* name : {"window", "webview"}) {
            groups_[name] = plugins::builtin_command_group(name, desktops);
            ASSERT_TRUE(groups_[name]->setup(host_, nullptr));
        }
    }

    void TearDown() override {
        // The view sits inside the window and is destroyed with it, so it needs no release of its
        // own. The pointer is null if the test never got as far as showing a window.
        if (window_ != nullptr) gtk_widget_destroy(window_);
        pump_until(host_, [] { return false; }, std::chrono::seconds{0});
    }

    // A shown window "tools" at (40, 30), 640x480, holding a web view.
    void show_window(bool developer_extras, bool devtools_configured) {
        WindowConfig config;
        config.label = "tools";
        // The configuration and the web view's own setting both concern developer tools. They are
        // separate parameters so that a test can let them disagree.
        config.devtools = devtools_configured;
        host_.mutable_context().config.app.windows = {config};
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), developer_extras);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), "Tools");
        gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
        // Asked for before the window is shown. With no window manager to place it elsewhere, the
        // position holds exactly.
        gtk_window_move(GTK_WINDOW(window_), 40, 30);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        // Ties the label to the window and its view; the commands name only the label.
        tag_window(GTK_WINDOW(window_), "tools", view_);
        gtk_widget_show_all(window_);
        ASSERT_TRUE(pump_until(
            host_,
            [this] { return gtk_widget_get_mapped(window_) && gtk_widget_get_allocated_width(GTK_WIDGET(view_)) == 640; },
            kPumpLimit));
    }

    // The answer must be there when handle returns, so nothing is pumped here. The default body
    // names the one window the tests show.
    ReplyValue call(const std::string& group, const std::string& command, json body = {{"label", "tools"}}) {
        auto recorded = make_call("plugin:" + group + "|" + command, std::move(body));
        EXPECT_TRUE(groups_.at(group)->handle(command, std::move(recorded.call)));
        EXPECT_TRUE(recorded.answer->has_value());
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    bool inspector_open() const {
        // WebKit gives the inspector a web view of its own once it is opened, so null means that
        // it is closed.
        return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view_)) != nullptr;
    }

    static std::size_t shown_toplevels() {
        GList* toplevels = gtk_window_list_toplevels();
        std::size_t shown = 0;
        for (GList* item = toplevels; item != nullptr; item = item->next) {
            // GTK may also list toplevels that are hidden, so only the visible ones count. The
            // list is freed, but the windows in it are not owned here.
            if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++shown;
        }
        g_list_free(toplevels);
        return shown;
    }

    FakePluginHost host_;
    std::map<std::string, std::unique_ptr<Plugin>> groups_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

TEST_F(WindowDesktopX11, WithoutAWindowManagerTheClientIsTheWholeWindowAndTheFrameLimitsNothing) {
    show_window(false, false);
    // No window manager means no frame around the window, so the inner and outer values must be
    // equal.
    const json position = {{"x", 40}, {"y", 30}};
    const json size = {{"width", 640}, {"height", 480}};
    EXPECT_EQ(call("window", "title").value, "Tools");
    EXPECT_EQ(call("window", "inner_position").value, position);
    EXPECT_EQ(call("window", "outer_position").value, position);
    EXPECT_EQ(call("window", "inner_size").value, size);
    EXPECT_EQ(call("window", "outer_size").value, size);
    EXPECT_EQ(call("window", "is_resizable").value, true);
    EXPECT_EQ(call("window", "is_maximizable").value, true);
    EXPECT_EQ(call("window", "is_maximized").value, false);
    EXPECT_EQ(call("window", "get_all_windows").value, json({"tools"}));
    EXPECT_EQ(call("webview", "webview_size").value, size);
    // Measured from the window's content and not from the screen, so a view that fills the window
    // is at 0, 0 although the window stands at 40, 30.
    EXPECT_EQ(call("webview", "webview_position").value, json({{"x", 0}, {"y", 0}}));
}

TEST_F(WindowDesktopX11, DevtoolsOpenAndCloseWhereTheConfigurationEnablesThem) {
    show_window(true, true);
    // Counted before the inspector opens, so the checks look for one window more and then for the
    // same number again.
    const std::size_t windows = shown_toplevels();
    // The command answers null straight away, before the inspector has to be visible, hence the
    // wait that follows.
    EXPECT_EQ(call("webview", "internal_toggle_devtools").value, nullptr);
    // The inspector opens in a window of its own.
    EXPECT_TRUE(pump_until(host_, [&] { return inspector_open() && shown_toplevels() == windows + 1; }, kPumpLimit));
    EXPECT_EQ(call("webview", "internal_toggle_devtools").value, nullptr);
    // The state and the window need not change in the same turn of the loop, so both are awaited
    // together.
    EXPECT_TRUE(pump_until(host_, [&] { return !inspector_open() && shown_toplevels() == windows; }, kPumpLimit));
}

TEST_F(WindowDesktopX11, AWebViewMadeWithoutDeveloperExtrasOpensNoInspector) {
    // The configuration allows developer tools here, so the refusal can only come from the web
    // view's own setting.
    show_window(false, true);
    const ReplyValue answer = call("webview", "internal_toggle_devtools");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "webview `tools` was made without developer extras");
    EXPECT_FALSE(inspector_open());
}

}  // namespace
