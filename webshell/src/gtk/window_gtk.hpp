// A top-level window holding one web view.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "gtk/webview_gtk.hpp"
#include "webshell/config.hpp"

namespace webshell {

class Window {
public:
    static Result<std::unique_ptr<Window>> create(const WindowConfig& config, const std::optional<Icon>& icon,
                                                  WebviewHost& host, bool automation);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    [[nodiscard]] Webview& webview() { return *webview_; }

private:
    Window(const WindowConfig& config, WebviewHost& host) : config_(config), host_(host) {}
    void apply_config(const std::optional<Icon>& icon);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_state_change(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);

    WindowConfig config_;
    WebviewHost& host_;
    GtkWidget* widget_ = nullptr;  // owned by GTK's list of toplevels until destroyed
    std::unique_ptr<Webview> webview_;
    // A maximized window without resizing: maximized, then locked at its maximized size.
    enum class LockState { Open, Maximized, Locked };
    LockState lock_state_ = LockState::Open;
};

}  // namespace webshell
