// The shell's windows as GTK holds them, found by label: for the desktop sides of command
// groups that act on a window or its web view. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// Marks `window` as the shell's window `label` holding `webview`.
void tag_window(GtkWindow* window, const std::string& label, WebKitWebView* webview);

// The shell's window of that label, or nullptr.
GtkWindow* find_window(std::string_view label);
// The web view of the shell's window of that label, or nullptr.
WebKitWebView* find_webview(std::string_view label);
// The vertical box inside the shell's window of that label, or nullptr. The web view fills it;
// a menu bar goes above the web view.
GtkBox* find_window_box(std::string_view label);
// The label of a window of the shell; empty for any other window.
std::string window_label(GtkWindow* window);
// The shell's windows, in the order GTK lists its toplevels.
std::vector<GtkWindow*> shell_windows();

}  // namespace webshell
