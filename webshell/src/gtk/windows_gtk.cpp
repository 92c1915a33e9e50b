/*
 * Finds the shell's windows by label without keeping a table of its own: the label and the web
 * view are stored as data on the GTK window, and GTK's list of toplevels is searched afresh on
 * each call. A window can be found only once tag_window has marked it.
 */
#include "gtk/windows_gtk.hpp"

namespace webshell {
namespace {

constexpr const char* kLabelKey = "webshell-window-label";
constexpr const char* kWebviewKey = "webshell-window-webview";

}  // namespace

void tag_window(GtkWindow* window, const std::string& label, WebKitWebView* webview) {
    g_object_set_data_full(G_OBJECT(window), kLabelKey, g_strdup(label.c_str()), g_free);
    // Stored without a destroy function: this tag holds no reference on the web view, while the
    // label above is a copy that GLib frees.
    g_object_set_data(G_OBJECT(window), kWebviewKey, webview);
}

std::string window_label(GtkWindow* window) {
    const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(window), kLabelKey));
    return label != nullptr ? label : "";
}

std::vector<GtkWindow*> shell_windows() {
    std::vector<GtkWindow*> windows;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (g_object_get_data(G_OBJECT(window), kLabelKey) != nullptr) windows.push_back(window);
    }
    // Frees only the list's links; the windows belong to GTK.
    g_list_free(toplevels);
    return windows;
}

GtkWindow* find_window(std::string_view label) {
    for (GtkWindow* window : shell_windows()) {
        if (window_label(window) == label) return window;
    }
    return nullptr;
}

WebKitWebView* find_webview(std::string_view label) {
    GtkWindow* window = find_window(label);
    return window != nullptr ? static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(window), kWebviewKey)) : nullptr;
}

GtkBox* find_window_box(std::string_view label) {
    GtkWindow* window = find_window(label);
    GtkWidget* child = window != nullptr ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    return child != nullptr && GTK_IS_BOX(child) ? GTK_BOX(child) : nullptr;
}

}  // namespace webshell
