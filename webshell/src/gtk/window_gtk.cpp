#include "gtk/window_gtk.hpp"

#include <gdk/gdkx.h>
#include "gtk/windows_gtk.hpp"

namespace webshell {
namespace {

// Listed one by one: window managers such as openbox ignore "all but these" (GDK_FUNC_ALL with
// other flags) and would keep offering the resize action.
constexpr auto kAllButResize =
    static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_MAXIMIZE | GDK_FUNC_CLOSE);

GdkPixbuf* icon_pixbuf(const Icon& icon) {
    return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                    static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr,
                                    nullptr);
}

void apply_size_limits(GtkWindow* window, const WindowConfig& config) {
    GdkGeometry limits{};
    int hints = 0;
    if (config.min_width || config.min_height) {
        limits.min_width = static_cast<int>(config.min_width.value_or(0));
        limits.min_height = static_cast<int>(config.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        limits.max_width = static_cast<int>(config.max_width.value_or(G_MAXINT));
        limits.max_height = static_cast<int>(config.max_height.value_or(G_MAXINT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
}

ScreenRect screen_rect(const GdkRectangle& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// A window's geometry and the screen around it, read together.
struct WindowReading {
    ScreenRect frame;
    PixelSize client;
    ScreenRect work_area;
    ScreenRect monitor;
};

// The window's frame and client as the X server has them now (not as the event being handled
// had them), read with the server grabbed so that the window manager cannot change one figure
// between the readings of two others.
WindowReading read_geometry(GdkWindow* window) {
    GdkDisplay* display = gdk_window_get_display(window);
    const bool x11 = GDK_IS_X11_DISPLAY(display);
    if (x11) gdk_x11_display_grab(display);
    GdkRectangle frame;
    gdk_window_get_frame_extents(window, &frame);
    PixelSize client;
    gdk_window_get_geometry(window, nullptr, nullptr, &client.width, &client.height);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, window);
    GdkRectangle work_area;
    gdk_monitor_get_workarea(monitor, &work_area);
    GdkRectangle monitor_area;
    gdk_monitor_get_geometry(monitor, &monitor_area);
    if (x11) gdk_x11_display_ungrab(display);
    return {screen_rect(frame), client, screen_rect(work_area), screen_rect(monitor_area)};
}

}  // namespace

Result<std::unique_ptr<Window>> Window::create(const WindowConfig& config, const std::optional<Icon>& icon,
                                               WebviewHost& host, bool automation) {
    std::unique_ptr<Window> window(new Window(config, host));
    auto webview = Webview::create(config, host, automation);
    if (!webview) return webview.error().with_context("creating the web view of window \"" + config.label + "\"");
    window->webview_ = std::move(*webview);
    window->widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The web view fills a vertical box, so that a menu bar can go above it without moving it.
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(content), GTK_WIDGET(window->webview_->view()), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window->widget_), content);
    tag_window(GTK_WINDOW(window->widget_), config.label, window->webview_->view());
    window->apply_config(icon);
    g_signal_connect(window->widget_, "destroy", G_CALLBACK(on_destroy), window.get());
    if (config.visible) gtk_widget_show_all(window->widget_);
    return window;
}

void Window::apply_config(const std::optional<Icon>& icon) {
    GtkWindow* window = GTK_WINDOW(widget_);
    gtk_window_set_title(window, config_.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(config_.width), static_cast<int>(config_.height));
    apply_size_limits(window, config_);
    if (config_.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (config_.x && config_.y) gtk_window_move(window, static_cast<int>(*config_.x), static_cast<int>(*config_.y));
    gtk_window_set_decorated(window, config_.decorations);
    gtk_window_set_deletable(window, config_.closable);
    gtk_window_set_skip_taskbar_hint(window, config_.skip_taskbar);
    gtk_window_set_keep_above(window, config_.always_on_top);
    gtk_window_set_keep_below(window, config_.always_on_bottom);
    gtk_window_set_focus_on_map(window, config_.focus);
    if (icon) {
        GdkPixbuf* pixbuf = icon_pixbuf(*icon);
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
    }
    if (config_.fullscreen) gtk_window_fullscreen(window);
    // A window that cannot be resized but opens maximized keeps GTK's resizing on (GTK would pin
    // its size to the normal size and the window manager would refuse to maximize it) and drops
    // the resize action from its frame once it is maximized.
    if (config_.maximized) {
        gtk_window_maximize(window);
        if (!config_.resizable) {
            g_signal_connect(widget_, "window-state-event", G_CALLBACK(on_state_change), this);
            g_signal_connect(widget_, "configure-event", G_CALLBACK(on_configure), this);
        }
    } else if (!config_.resizable) {
        gtk_window_set_resizable(window, FALSE);
    }
    if (!config_.maximizable || !config_.minimizable) g_signal_connect(widget_, "realize", G_CALLBACK(on_realize), this);
}

void Window::on_realize(GtkWidget* widget, gpointer self) {
    const auto& config = static_cast<Window*>(self)->config_;
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (config.resizable) functions |= GDK_FUNC_RESIZE;
    if (config.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (config.minimizable) functions |= GDK_FUNC_MINIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

// Once the window manager has maximized the window and given it its maximized size, the
// resize action is taken away. (The maximized state alone is no sign: GDK reports it as soon as
// the window asks for it, before the window manager has even framed the window, and a window
// manager that finds no resize action by then refuses to maximize.) Window managers that then
// leave the maximized state (openbox does) put the window back where its normal size had it, so
// from then on the window covers its monitor's work area itself.
gboolean Window::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    auto* window = static_cast<Window*>(self);
    if (window->lock_state_ == LockState::Open) {
        window->lock_once_maximized();
    } else {
        window->cover_work_area();
    }
    return FALSE;
}

gboolean Window::on_state_change(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* window = static_cast<Window*>(self);
    const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    if (!maximized && window->lock_state_ == LockState::Locked) window->cover_work_area();
    return FALSE;
}

void Window::lock_once_maximized() {
    GdkWindow* gdk_window = gtk_widget_get_window(widget_);
    if ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_MAXIMIZED) == 0) return;
    const WindowReading now = read_geometry(gdk_window);
    if (!has_maximized_geometry(now.frame, now.client, now.work_area, fit_.minimum())) return;
    lock_state_ = LockState::Locked;
    gdk_window_set_functions(gdk_window, kAllButResize);
}

void Window::cover_work_area() {
    GdkWindow* gdk_window = gtk_widget_get_window(widget_);
    if (gdk_window == nullptr || (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_MAXIMIZED) != 0) return;
    const WindowReading now = read_geometry(gdk_window);
    const auto request = fit_.next(now.frame, now.client, now.work_area, now.monitor);
    if (!request) return;
    gtk_window_move(GTK_WINDOW(widget_), request->x, request->y);
    gtk_window_resize(GTK_WINDOW(widget_), request->client.width, request->client.height);
}

void Window::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<Window*>(self);
    window->host_.window_destroyed(window);
}

}  // namespace webshell
