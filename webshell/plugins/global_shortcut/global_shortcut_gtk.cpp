// Global shortcuts on X11: passive key grabs on the root window, made on GDK's own connection
// so that the key events arrive through GDK's event source on the main thread.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "global_shortcut/global_shortcut.hpp"

namespace webshell::plugins {
namespace {

// The modifiers a combination can ask for; Lock and NumLock are ignored by grabbing every
// combination of them as well.
constexpr unsigned int kCombinationMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned int x11_modifiers(const Accelerator& key) {
    unsigned int mask = 0;
    if (key.has(Modifier::Shift)) mask |= ShiftMask;
    if (key.has(Modifier::Control)) mask |= ControlMask;
    if (key.has(Modifier::Alt)) mask |= Mod1Mask;
    if (key.has(Modifier::Super)) mask |= Mod4Mask;
    return mask;
}

// The modifier bit that NumLock sets on this server, or 0 when no key is NumLock.
unsigned int num_lock_mask(Display* display) {
    const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    if (num_lock == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned int mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int slot = 0; slot < map->max_keypermod; ++slot) {
            if (map->modifiermap[modifier * map->max_keypermod + slot] == num_lock) mask = 1U << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask;
}

// One combination as the X server sees it.
struct ServerKey {
    KeyCode code = 0;
    unsigned int modifiers = 0;
};

class X11KeyGrabber final : public KeyGrabber {
public:
    X11KeyGrabber() = default;
    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    ~X11KeyGrabber() override {
        if (display_ == nullptr) return;
        if (!gdk_display_is_closed(display_)) {
            gdk_window_remove_filter(gdk_get_default_root_window(), &X11KeyGrabber::filter, this);
            for (const auto& grab : grabs_) release(grab.server);
        }
        g_object_unref(display_);
    }

    Result<void> grab(const Accelerator& key) override {
        auto display = connect();
        if (!display) return display.error();
        auto server = server_key(key);
        if (!server) return server.error();
        if (const int error = take(*server); error != 0) {
            release(*server);
            if (error == BadAccess) return already_registered_error(key);
            return make_error("the X server refused the grab of " + describe(key) + " (X error " +
                              std::to_string(error) + ")");
        }
        grabs_.push_back(Grab{key, *server});
        return {};
    }

    void ungrab(const Accelerator& key) override {
        const auto found = std::ranges::find(grabs_, key, &Grab::key);
        if (found == grabs_.end()) return;
        release(found->server);
        grabs_.erase(found);
    }

    void listen(Listener listener) override {
        listener_ = std::move(listener);
        // Without an X display yet, the filter is installed with the first grab.
        (void)connect();
    }

private:
    struct Grab {
        Accelerator key;
        ServerKey server;
    };

    // GDK's default display, once it is open and an X11 one; installs the key event filter.
    Result<GdkDisplay*> connect() {
        if (display_ != nullptr) return display_;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) return make_error("global shortcuts need an open display");
        if (!GDK_IS_X11_DISPLAY(display)) return make_error("global shortcuts need an X11 display");
        display_ = GDK_DISPLAY(g_object_ref(display));
        gdk_window_add_filter(gdk_get_default_root_window(), &X11KeyGrabber::filter, this);
        return display_;
    }

    [[nodiscard]] Display* xdisplay() const { return gdk_x11_display_get_xdisplay(display_); }

    Result<ServerKey> server_key(const Accelerator& key) const {
        const KeySym symbol = XStringToKeysym(key.keysym.c_str());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(xdisplay(), symbol);
        if (code == 0) return make_error("the key " + key.key_label + " is not on this keyboard");
        return ServerKey{code, x11_modifiers(key)};
    }

    [[nodiscard]] std::vector<unsigned int> lock_variants() const {
        const unsigned int num_lock = num_lock_mask(xdisplay());
        std::vector<unsigned int> variants{0, LockMask};
        if (num_lock != 0) {
            variants.push_back(num_lock);
            variants.push_back(num_lock | LockMask);
        }
        return variants;
    }

    // Grabs every lock variant and waits for the server's verdict; returns its X error code,
    // 0 when the server took all of them. Errors are trapped, never fatal.
    int take(const ServerKey& key) {
        const Window root = DefaultRootWindow(xdisplay());
        gdk_x11_display_error_trap_push(display_);
        for (const unsigned int variant : lock_variants()) {
            XGrabKey(xdisplay(), key.code, key.modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
        }
        XSync(xdisplay(), False);
        return gdk_x11_display_error_trap_pop(display_);
    }

    // Releases our grabs of every lock variant; grabs held by other clients are unaffected.
    void release(const ServerKey& key) {
        const Window root = DefaultRootWindow(xdisplay());
        gdk_x11_display_error_trap_push(display_);
        for (const unsigned int variant : lock_variants()) {
            XUngrabKey(xdisplay(), key.code, key.modifiers | variant, root);
        }
        XSync(xdisplay(), False);
        gdk_x11_display_error_trap_pop_ignored(display_);
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self) {
        return static_cast<X11KeyGrabber*>(self)->on_event(*static_cast<const XEvent*>(native));
    }

    GdkFilterReturn on_event(const XEvent& event) {
        if (event.type == KeyPress) return on_press(event.xkey);
        if (event.type == KeyRelease) return on_release(event.xkey);
        return GDK_FILTER_CONTINUE;
    }

    GdkFilterReturn on_press(const XKeyEvent& event) {
        const unsigned int modifiers = event.state & kCombinationMask;
        const auto found = std::ranges::find_if(grabs_, [&](const Grab& grab) {
            return grab.server.code == event.keycode && grab.server.modifiers == modifiers;
        });
        if (found == grabs_.end()) return GDK_FILTER_CONTINUE;
        pressed_code_ = event.keycode;
        pressed_key_ = found->key;
        notify(found->key, KeyState::Pressed);
        return GDK_FILTER_REMOVE;
    }

    // The modifiers may already be up when the key is released, so the release is matched by
    // the key code of the last reported press.
    GdkFilterReturn on_release(const XKeyEvent& event) {
        if (!pressed_key_ || pressed_code_ != event.keycode) return GDK_FILTER_CONTINUE;
        const Accelerator key = *std::exchange(pressed_key_, std::nullopt);
        notify(key, KeyState::Released);
        return GDK_FILTER_REMOVE;
    }

    void notify(const Accelerator& key, KeyState state) const {
        if (listener_) listener_(key, state);
    }

    GdkDisplay* display_ = nullptr;
    std::vector<Grab> grabs_;
    Listener listener_;
    unsigned int pressed_code_ = 0;
    std::optional<Accelerator> pressed_key_;
};

}  // namespace

std::unique_ptr<Plugin> global_shortcut(GlobalShortcutOptions options) {
    return make_global_shortcut(std::move(options), std::make_unique<X11KeyGrabber>());
}

}  // namespace webshell::plugins
