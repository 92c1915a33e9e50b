// The global-shortcut plugin against a real X server (run under xvfb-run): grabs on GDK's
// connection, refusals by the server, and key events produced with the XTest extension.
#include <chrono>

#include <gtest/gtest.h>

#include "../fake_plugin_host.hpp"
#include "main_loop_pump.hpp"
#include "webshell/plugins.hpp"

// Xlib's macros (None, Bool, Status) clash with C++ names, so its headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;
using webshell::testing::pump_until;

// Drives the shortcut plugin through its commands and checks from a second X connection what the
// server then does with the keys. The fixture gives each test a fresh plugin on a fake host, and
// its helpers send a command and turn the main loop until the answer is there. The second
// connection plays either a rival program that grabs keys or a keyboard that types them. Key
// events travel back through the same loop into the host's list of sent messages, so a test has to
// pump before it looks there.
constexpr std::chrono::seconds kPumpLimit{5};

// A second X client, as another program holding keys would be.
class OtherClient {
public:
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    [[nodiscard]] bool connected() const { return display_ != nullptr; }

    // Grabs a key on the root window; returns the X error code, 0 when the server took it.
    int grab(KeySym symbol, unsigned int modifiers) {
        // A lambda passed as a C function pointer cannot capture, so the error code travels
        // through a static. Clearing it on entry keeps an earlier refusal from being reported for
        // this grab.
        static int last_error = 0;
        last_error = 0;
        // Xlib has one error handler per process, not per display, and its default one exits the
        // process. The previous handler goes back in place below, so that errors on GDK's
        // connection reach it again.
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
            last_error = error->error_code;
            return 0;
        });
        XGrabKey(display_, XKeysymToKeycode(display_, symbol), modifiers, DefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
        // XGrabKey only queues a request, and its refusal comes back later. Waiting for the server
        // here makes the error arrive while the handler above is installed; without it the method
        // would return 0 for a key that was refused.
        XSync(display_, False);
        XSetErrorHandler(previous);
        return last_error;
    }

    void focus(Window window) {
        // Nothing else hands out the focus when no window manager runs. The server answers
        // BadMatch for a window that is not viewable, so the window must be mapped first.
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    // Presses and releases a key through XTest, as a user at the keyboard would.
    void type(KeySym symbol) {
        const unsigned int code = XKeysymToKeycode(display_, symbol);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// The tests share one X server, so each gives its keys back before it ends; a grab left behind
// could make a later registration fail.
class GlobalShortcutX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display (run under xvfb-run)";
        // GTK can also run on other backends, where GDK_WINDOW_XID and grabs on GDK's connection
        // have no meaning.
        ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default()));
        plugin = plugins::global_shortcut();
        ASSERT_TRUE(plugin->setup(host, nullptr));
    }

    ReplyValue call(const std::string& command, json body) {
        auto recorded = make_call("plugin:global-shortcut|" + command, std::move(body));
        plugin->handle(command, std::move(recorded.call));
        EXPECT_TRUE(pump_until(host, [&] { return recorded.answer->has_value(); }, kPumpLimit));
        // After a timeout the optional is still empty, so a failed reply stands in for the answer
        // and the test goes on without reading a missing value.
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    ReplyValue register_key(const std::string& shortcut) {
        // The 3 in the handler text is the channel number that the events carry when they arrive
        // in host.sent.
        return call("register", {{"shortcuts", {shortcut}}, {"handler", "__CHANNEL__:3"}});
    }

    FakePluginHost host;
    // Declared after the host it was set up with, so it is destroyed before it.
    std::unique_ptr<Plugin> plugin;
};

TEST_F(GlobalShortcutX11, SecondRegistrationOfAKeyIsRefused) {
    EXPECT_TRUE(register_key("F5").ok);
    EXPECT_TRUE(register_key("Ctrl+R").ok);
    const auto again = register_key("F5");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, "HotKey already registerd: F5");
    // Another spelling of Ctrl+R. The refusal names Control+R, which shows that duplicates are
    // found by the parsed key and not by the text that was passed.
    const auto respelled = register_key("CmdOrCtrl+R");
    EXPECT_FALSE(respelled.ok);
    EXPECT_EQ(respelled.value, "HotKey already registerd: Control+R");
    EXPECT_TRUE(call("unregister_all", json::object()).ok);
}

TEST_F(GlobalShortcutX11, KeyHeldByAnotherClientIsRefusedWithoutEndingTheProcess) {
    OtherClient other;
    ASSERT_TRUE(other.connected());
    ASSERT_EQ(other.grab(XK_F7, 0), 0);
    const auto answer = register_key("F7");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "HotKey already registerd: F7");
    // A refused key must not stay behind in the plugin's own list.
    EXPECT_FALSE(call("is_registered", {{"shortcut", "F7"}}).value.get<bool>());
    // The connection is still usable after the trapped BadAccess.
    EXPECT_TRUE(register_key("F8").ok);
    EXPECT_TRUE(call("unregister_all", json::object()).ok);
}

TEST_F(GlobalShortcutX11, PressAndReleaseReachThePagesChannel) {
    ASSERT_TRUE(register_key("F6").ok);
    OtherClient keyboard;
    ASSERT_TRUE(keyboard.connected());
    keyboard.type(XK_F6);
    EXPECT_TRUE(pump_until(host, [&] { return host.sent.size() >= 2; }, kPumpLimit));
    const std::vector<std::pair<ChannelId, json>> expected = {
        {3, {{"shortcut", "F6"}, {"id", 1}, {"state", "Pressed"}}},
        {3, {{"shortcut", "F6"}, {"id", 1}, {"state", "Released"}}},
    };
    EXPECT_EQ(host.sent, expected);
    EXPECT_TRUE(call("unregister_all", json::object()).ok);
}

TEST_F(GlobalShortcutX11, FocusedWindowDoesNotSeeAGrabbedKey) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    std::vector<guint> window_keys;
    g_signal_connect(window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer keys) {
                         static_cast<std::vector<guint>*>(keys)->push_back(event->keyval);
                         return TRUE;
                     }),
                     &window_keys);
    gtk_widget_show(window);
    ASSERT_TRUE(pump_until(host, [&] { return gtk_widget_get_mapped(window); }, kPumpLimit));
    ASSERT_TRUE(register_key("F6").ok);

    OtherClient keyboard;
    ASSERT_TRUE(keyboard.connected());
    keyboard.focus(GDK_WINDOW_XID(gtk_widget_get_window(window)));
    keyboard.type(XK_F6);
    // F10 also marks the end of the wait: it is typed after F6, so once it arrives, an F6 meant
    // for the window would have arrived before it.
    keyboard.type(XK_F10);  // not grabbed: the window must get this one
    EXPECT_TRUE(pump_until(host, [&] { return !window_keys.empty(); }, kPumpLimit));
    EXPECT_EQ(window_keys, std::vector<guint>{GDK_KEY_F10});
    EXPECT_EQ(host.sent.size(), 2u);
    EXPECT_TRUE(call("unregister_all", json::object()).ok);
    gtk_widget_destroy(window);
}

TEST_F(GlobalShortcutX11, GrabCoversTheLockVariantsUntilUnregistered) {
    ASSERT_TRUE(register_key("F9").ok);
    OtherClient other;
    ASSERT_TRUE(other.connected());
    // An X grab matches the exact modifier state, so F9 with Caps Lock on is a different
    // combination from plain F9. The rival tries the four mixes of the two locks, and BadAccess
    // shows that the plugin holds each of them.
    EXPECT_EQ(other.grab(XK_F9, 0), BadAccess);
    EXPECT_EQ(other.grab(XK_F9, LockMask), BadAccess);
    EXPECT_EQ(other.grab(XK_F9, Mod2Mask), BadAccess);  // NumLock on the default keymap
    EXPECT_EQ(other.grab(XK_F9, LockMask | Mod2Mask), BadAccess);
    EXPECT_TRUE(call("unregister", {{"shortcuts", {"F9"}}}).ok);
    // This grab now belongs to the other client, and the server drops it when that connection
    // closes at the end of the test.
    EXPECT_EQ(other.grab(XK_F9, LockMask), 0);
}

}  // namespace
