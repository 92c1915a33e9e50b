// The window commands' desktop on X11. What the window manager decides (where the window and
// its frame are, its state, its actions, the focus) is read from the X server at the time of
// the call, in device pixels, so an answer never lags behind events GTK has not handled yet;
// what the window asks for (title, resizing, decorations) comes from GTK; monitors and theme
// settings from GDK and GTK.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "gtk/windows_gtk.hpp"
#include "window/window_desktop.hpp"
#include "window/window_state.hpp"

// Xlib last: its macros (None, Status, ...) would clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace webshell::plugins {
namespace {

// The 32-bit items of a window property of that type (CARDINAL, ATOM), or nothing when the
// window has no such property.
std::optional<std::vector<unsigned long>> long_property(GdkDisplay* display, ::Window window, const char* name,
                                                        Atom type) {
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    Atom actual_type = 0;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Reads from the start of the property, at most 1024 items, and leaves it in place (delete is
    // False).
    const int status = XGetWindowProperty(xdisplay, window, gdk_x11_get_xatom_by_name_for_display(display, name), 0,
                                          1024, False, type, &actual_type, &actual_format, &count, &remaining, &data);
    std::optional<std::vector<unsigned long>> items;
    // A missing property still returns Success, with type None, and one of another type returns
    // its real type without items, so status alone proves nothing. Xlib hands over 32-bit items as
    // an array of C longs, 8 bytes each on 64-bit Linux; reading them as uint32_t would split
    // every item in two.
    if (status == Success && data != nullptr && actual_type == type && actual_format == 32) {
        const auto* first = reinterpret_cast<const unsigned long*>(data);
        items.emplace(first, first + count);
    }
    // The buffer belongs to Xlib and can be there even when the check above failed, so it is freed
    // on both paths, after the items are copied.
    if (data != nullptr) XFree(data);
    return items;
}

// The names of the atoms in an ATOM property.
std::optional<std::vector<std::string>> atom_names(GdkDisplay* display, ::Window window, const char* name) {
    // Nothing means the property is absent; an empty list means it is there and names no atom.
    // read_from_server relies on the difference.
    auto atoms = long_property(display, window, name, XA_ATOM);
    if (!atoms) return std::nullopt;
    std::vector<std::string> names;
    for (const unsigned long atom : *atoms) names.emplace_back(gdk_x11_get_xatom_name_for_display(display, atom));
    return names;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// The client area on the screen.
std::optional<PhysicalRect> client_rect(Display* display, ::Window window) {
    ::Window root = 0;
    ::Window child = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    // Fills the size and the root window that the next call needs. The x and y it gives are
    // relative to the parent, which is the window manager's frame once it has reparented the
    // window.
    if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) == 0) return std::nullopt;
    // Replaces x and y with the window's origin on the root: a client at (4, 28) in a frame at
    // (100, 80) gives (104, 108).
    if (XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0) return std::nullopt;
    return PhysicalRect{{x, y}, {width, height}};
}

// The client area with the frame that the window manager says it put around it
// (_NET_FRAME_EXTENTS: left, right, top, bottom); the client area itself without one.
PhysicalRect frame_rect(GdkDisplay* display, ::Window window, const PhysicalRect& client) {
    const auto extents = long_property(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (!extents || extents->size() != 4) return client;
    const auto left = static_cast<std::uint32_t>((*extents)[0]);
    const auto right = static_cast<std::uint32_t>((*extents)[1]);
    const auto top = static_cast<std::uint32_t>((*extents)[2]);
    const auto bottom = static_cast<std::uint32_t>((*extents)[3]);
    // A client at (104, 108) of 800x600 with extents 4, 4, 28, 4 gives (100, 80) and 808x632. The
    // extents are made signed before the subtraction, so a frame that reaches past the left or top
    // edge gets a negative position.
    return {{client.position.x - static_cast<std::int32_t>(left), client.position.y - static_cast<std::int32_t>(top)},
            {client.size.width + left + right, client.size.height + top + bottom}};
}

// Whether the X input focus is on the window or inside it.
bool has_focus(Display* display, ::Window window) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // 0 (None) and PointerRoot are special focus values, not windows that can be queried. From a
    // real window the loop climbs parent by parent, since the focus may be on a descendant of the
    // window asked about.
    while (focus != 0 && focus != PointerRoot) {
        if (focus == window) return true;
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) return false;
        // Only the parent matters here, but Xlib allocates the list of children with each query.
        if (children != nullptr) XFree(children);
        // The top level was reached without meeting the window, so the focus is elsewhere.
        if (parent == root) return false;
        focus = parent;
    }
    return false;
}

// What the X server has of the window now: geometry, the window manager's state and actions,
// the focus.
void read_from_server(GdkWindow* gdk_window, WindowReading& reading) {
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    const ::Window window = gdk_x11_window_get_xid(gdk_window);
    // The window can be destroyed between two of these requests, and an X error outside a trap
    // ends the program under GDK's default handler. Every request has to stay between this push
    // and the pop below, and a return added in between would leave the trap in place.
    gdk_x11_display_error_trap_push(display);
    // When the geometry cannot be read, both rectangles keep their zero defaults. The frame is
    // computed from the client area, so that comes first.
    if (const auto client = client_rect(xdisplay, window)) {
        reading.inner = *client;
        reading.outer = frame_rect(display, window, *client);
    }
    if (const auto state = atom_names(display, window, "_NET_WM_STATE")) {
        // The window manager can maximize along one axis only; that does not count as maximized.
        reading.maximized =
            contains(*state, "_NET_WM_STATE_MAXIMIZED_HORZ") && contains(*state, "_NET_WM_STATE_MAXIMIZED_VERT");
        reading.minimized = contains(*state, "_NET_WM_STATE_HIDDEN");
        reading.fullscreen = contains(*state, "_NET_WM_STATE_FULLSCREEN");
    }
    // Without the property `frame_actions` stays empty, which differs from a list that allows
    // nothing.
    if (const auto actions = atom_names(display, window, "_NET_WM_ALLOWED_ACTIONS")) {
        reading.frame_actions = frame_actions_from(*actions);
    }
    reading.focused = has_focus(xdisplay, window);
    gdk_x11_display_error_trap_pop_ignored(display);
}

// GDK gives monitor rectangles in logical pixels: at scale 2, 1920x1080 at (1920, 0) becomes
// 3840x2160 at (3840, 0).
PhysicalRect scaled(const GdkRectangle& rect, int scale) {
    return {{rect.x * scale, rect.y * scale},
            {static_cast<std::uint32_t>(rect.width * scale), static_cast<std::uint32_t>(rect.height * scale)}};
}

Monitor read_monitor(GdkMonitor* monitor, GdkMonitor* primary) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    GdkRectangle work_area;
    gdk_monitor_get_workarea(monitor, &work_area);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{
        .name = model != nullptr ? std::optional<std::string>(model) : std::nullopt,
        .area = scaled(area, scale),
        .work_area = scaled(work_area, scale),
        .scale_factor = static_cast<double>(scale),
        .primary = monitor == primary,
    };
}

// Keeps no state: windows are looked up by label on each call, so one that has closed since the
// last call is simply not found.
class GtkWindowDesktop final : public WindowDesktop {
public:
    [[nodiscard]] std::vector<std::string> window_labels() const override {
        std::vector<std::string> labels;
        for (GtkWindow* window : shell_windows()) labels.push_back(window_label(window));
        return labels;
    }

    [[nodiscard]] std::optional<WindowReading> read_window(std::string_view label) const override {
        GtkWindow* window = find_window(label);
        if (window == nullptr) return std::nullopt;
        WindowReading reading;
        const char* title = gtk_window_get_title(window);
        // GTK returns null for a window whose title was never set, and a std::string cannot be
        // built from null.
        reading.title = title != nullptr ? title : "";
        reading.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(window));
        reading.resizable = gtk_window_get_resizable(window) != FALSE;
        reading.deletable = gtk_window_get_deletable(window) != FALSE;
        reading.decorated = gtk_window_get_decorated(window) != FALSE;
        reading.sensitive = gtk_widget_get_sensitive(GTK_WIDGET(window)) != FALSE;
        reading.visible = gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE;
        // A window that is not realized has no GdkWindow and so nothing on the X server; its
        // rectangles stay zero, its state flags false and its frame actions empty.
        if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window)); gdk_window != nullptr) {
            read_from_server(gdk_window, reading);
        }
        return reading;
    }

    [[nodiscard]] std::vector<Monitor> monitors() const override {
        GdkDisplay* display = gdk_display_get_default();
        // May be null when no monitor is set as primary; no monitor then equals it, and all are
        // read with `primary` false.
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        std::vector<Monitor> monitors;
        const int count = gdk_display_get_n_monitors(display);
        for (int index = 0; index < count; ++index) {
            monitors.push_back(read_monitor(gdk_display_get_monitor(display, index), primary));
        }
        return monitors;
    }

    [[nodiscard]] std::optional<PhysicalPosition> cursor_position() const override {
        GdkDisplay* display = gdk_display_get_default();
        Display* xdisplay = gdk_x11_display_get_xdisplay(display);
        ::Window root = 0;
        ::Window child = 0;
        int x = 0;
        int y = 0;
        int window_x = 0;
        int window_y = 0;
        unsigned int buttons = 0;
        // Returns False when the pointer is on another screen than the given root window. x and y
        // are relative to the root, so they are already device pixels on the screen.
        if (XQueryPointer(xdisplay, DefaultRootWindow(xdisplay), &root, &child, &x, &y, &window_x, &window_y,
                          &buttons) == 0) {
            return std::nullopt;
        }
        return PhysicalPosition{x, y};
    }

    [[nodiscard]] ThemeSettings theme_settings() const override {
        ThemeSettings settings;
        gchar* name = nullptr;
        // g_object_get writes a whole gboolean, which is an int, through this pointer; the address
        // of the bool field would be too small for it.
        gboolean prefer_dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, "gtk-application-prefer-dark-theme",
                     &prefer_dark, nullptr);
        settings.theme_name = name != nullptr ? name : "";
        // g_object_get returned a copy of the string that the caller owns; it is freed once
        // theme_name has its own.
        g_free(name);
        settings.prefer_dark = prefer_dark != FALSE;
        // Stays empty when the variable is unset, which keeps that case apart from a variable set
        // to an empty text.
        if (const char* variable = g_getenv("GTK_THEME"); variable != nullptr) settings.theme_variable = variable;
        return settings;
    }

    void set_maximized(std::string_view label, bool maximized) override {
        GtkWindow* window = find_window(label);
        // The window may have closed since the caller read it; the request is then dropped without
        // an error.
        if (window == nullptr) return;
        if (maximized) {
            gtk_window_maximize(window);
        } else {
            gtk_window_unmaximize(window);
        }
    }
};

}  // namespace

std::shared_ptr<WindowDesktop> gtk_window_desktop() { return std::make_shared<GtkWindowDesktop>(); }

}  // namespace webshell::plugins
