// The web view commands' desktop: each of the shell's windows holds one web view, which has
// the window's label. Positions and sizes are GTK's, turned into device pixels.
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk/windows_gtk.hpp"
#include "webview/webview_desktop.hpp"

namespace webshell::plugins {
namespace {

// Where the web view sits in its window's client area.
PhysicalRect bounds_in(GtkWindow* window, WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    int x = 0;
    int y = 0;
    // Maps the view's own corner (0, 0) into the window's coordinates. GTK stores nothing when the
    // widgets are not realized, so the zeros set above then stand as the position.
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(window), 0, 0, &x, &y);
    const int scale = gtk_widget_get_scale_factor(widget);
    // GTK counts in logical pixels: at scale 2, a view at (0, 30) of 800x600 becomes (0, 60) and
    // 1600x1200.
    return {{x * scale, y * scale},
            {static_cast<std::uint32_t>(gtk_widget_get_allocated_width(widget) * scale),
             static_cast<std::uint32_t>(gtk_widget_get_allocated_height(widget) * scale)}};
}

class GtkWebviewDesktop final : public WebviewDesktop {
public:
    [[nodiscard]] std::vector<WebviewReading> webviews() const override {
        std::vector<WebviewReading> webviews;
        for (GtkWindow* window : shell_windows()) {
            std::string label = window_label(window);
            WebKitWebView* view = find_webview(label);
            // A window without a web view is left out, so the list can be shorter than that of the
            // windows.
            if (view == nullptr) continue;
            webviews.push_back({.label = label, .window_label = label, .bounds = bounds_in(window, view)});
        }
        return webviews;
    }

    Result<void> toggle_devtools(std::string_view label) override {
        WebKitWebView* view = find_webview(label);
        if (view == nullptr) return make_error("webview `" + std::string(label) + "` not found");
        // WebKit offers its inspector only to views whose settings enable developer extras, so the
        // caller gets an error here instead of a toggle with no effect.
        if (webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)) == FALSE) {
            return make_error("webview `" + std::string(label) + "` was made without developer extras");
        }
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
        // This is the view that draws the inspector itself, not the inspected page; it is null
        // until the inspector is loaded and again after it closes, which tells open from closed.
        if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
            webkit_web_inspector_close(inspector);
        } else {
            webkit_web_inspector_show(inspector);
        }
        return {};
    }
};

}  // namespace

std::shared_ptr<WebviewDesktop> gtk_webview_desktop() { return std::make_shared<GtkWebviewDesktop>(); }

}  // namespace webshell::plugins
