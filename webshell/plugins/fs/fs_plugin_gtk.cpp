// The file-system plugin's desktop side: GIO file monitors (inotify on Linux), whose changes
// arrive on the main thread.
#include <gio/gio.h>

#include "fs/fs_plugin.hpp"

namespace webshell::plugins {
namespace {

// The change a monitor event stands for; nothing for the events a page has no use for (the
// end of a burst of changes, unmounts). Moves in and out of a watched folder are a creation
// and a removal there.
std::optional<FileChange::Kind> change_kind(GFileMonitorEvent event) {
    switch (event) {
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_MOVED_IN: return FileChange::Kind::Create;
        case G_FILE_MONITOR_EVENT_CHANGED: return FileChange::Kind::Modify;
        case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED: return FileChange::Kind::Attributes;
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_MOVED_OUT: return FileChange::Kind::Remove;
        case G_FILE_MONITOR_EVENT_RENAMED: return FileChange::Kind::Rename;
        default: return std::nullopt;
    }
}

std::string path_of(GFile* file) {
    gchar* path = g_file_get_path(file);
    std::string text = path != nullptr ? path : "";
    g_free(path);
    return text;
}

class GioWatch final : public ChangeMonitor::Watch {
public:
    GioWatch(GFileMonitor* monitor, ChangeMonitor::Listener listener)
        : monitor_(monitor), listener_(std::move(listener)) {
        handler_ = g_signal_connect(monitor_, "changed", G_CALLBACK(&GioWatch::on_changed), this);
    }
    GioWatch(const GioWatch&) = delete;
    GioWatch& operator=(const GioWatch&) = delete;
    ~GioWatch() override {
        g_signal_handler_disconnect(monitor_, handler_);
        g_file_monitor_cancel(monitor_);
        g_object_unref(monitor_);
    }

private:
    static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
        const auto kind = change_kind(event);
        if (!kind) return;
        FileChange change{*kind, {path_of(file)}};
        if (*kind == FileChange::Kind::Rename && other != nullptr) change.paths.push_back(path_of(other));
        static_cast<GioWatch*>(data)->listener_(change);
    }

    GFileMonitor* monitor_;
    ChangeMonitor::Listener listener_;
    gulong handler_ = 0;
};

class GioChangeMonitor final : public ChangeMonitor {
public:
    Result<std::unique_ptr<Watch>> watch(const std::string& path, Listener listener) override {
        GFile* file = g_file_new_for_path(path.c_str());
        GError* error = nullptr;
        GFileMonitor* monitor = g_file_monitor(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
        g_object_unref(file);
        if (monitor == nullptr) {
            std::string message = error != nullptr ? error->message : "the file cannot be monitored";
            g_clear_error(&error);
            return make_error(std::move(message));
        }
        return std::unique_ptr<Watch>(std::make_unique<GioWatch>(monitor, std::move(listener)));
    }
};

}  // namespace

std::unique_ptr<Plugin> fs() { return make_file_system(std::make_unique<GioChangeMonitor>()); }

}  // namespace webshell::plugins
