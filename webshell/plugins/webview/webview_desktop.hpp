// What the web view commands need of the desktop: the shell's web views, where each sits in
// its window, and WebKit's inspector. The GTK backend implements it
// (webview_desktop_gtk.cpp); tests give a fake.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/plugin.hpp"
#include "webshell/result.hpp"
#include "window/window_desktop.hpp"

namespace webshell::plugins {

struct WebviewReading {
    std::string label;
    std::string window_label;
    // In device pixels; the position is relative to the top-left corner of the window's client
    // area.
    PhysicalRect bounds;
};

// The desktop side of the web view commands. Used on the main thread only.
class WebviewDesktop {
public:
    virtual ~WebviewDesktop() = default;

    // The shell's web views, in the order of their windows.
    [[nodiscard]] virtual std::vector<WebviewReading> webviews() const = 0;
    // Opens the inspector of the web view, or closes it when it is open.
    virtual Result<void> toggle_devtools(std::string_view label) = 0;
};

// The "webview" command group over a desktop; without one its commands answer an error.
std::unique_ptr<Plugin> make_webview_commands(std::shared_ptr<WebviewDesktop> desktop);

// The GTK backend's desktop (webview_desktop_gtk.cpp).
std::shared_ptr<WebviewDesktop> gtk_webview_desktop();

}  // namespace webshell::plugins
