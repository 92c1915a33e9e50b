// A top-level window holding one web view.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "core/work_area_fit.hpp"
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
    Window(const WindowConfig& config, WebviewHost& host)
        : config_(config),
          host_(host),
          fit_({static_cast<int>(config.min_width.value_or(0)), static_cast<int>(config.min_height.value_or(0))}) {}
    void apply_config(const std::optional<Icon>& icon);
    void lock_once_maximized();
    void cover_work_area();
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_state_change(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);

    WindowConfig config_;
    WebviewHost& host_;
    GtkWidget* widget_ = nullptr;  // owned by GTK's list of toplevels until destroyed
    std::unique_ptr<Webview> webview_;
    // A maximized window without resizing: open until the window manager has maximized it,
    // then locked without the resize action, covering the work area while the window manager
    // no longer keeps it maximized.
    enum class LockState { Open, Locked };
    LockState lock_state_ = LockState::Open;
    WorkAreaFit fit_;
};

}  // namespace webshell
