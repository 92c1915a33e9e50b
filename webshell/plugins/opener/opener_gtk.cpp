// The opener's desktop on Linux: GIO's default handlers for URLs and files, and the
// freedesktop file manager interface (org.freedesktop.FileManager1) for revealing files.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "opener/opener.hpp"
#include "path/path_ops.hpp"

namespace webshell::plugins {
namespace {

// Takes ownership of a GError and turns it into an error with context.
Error take_error(GError* error, const std::string& context) {
    // The text is copied before the error is freed, since the message belongs to it. The caller's
    // own pointer dangles afterwards and must not be used again.
    const std::string message = context + ": " + (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    return make_error(message);
}

Result<std::string> file_uri(const std::string& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) return take_error(error, "`" + path + "` has no file URI");
    std::string text(uri);
    g_free(uri);
    return text;
}

// What an asynchronous GIO call carries to its callback.
struct Pending {
    std::string what;  // for error messages
    Desktop::Done done;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
    // Takes back the Pending that launch_default released, so it is freed on both branches after
    // `done` has run.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri_finish(result, &error)) {
        pending->done({});
    } else {
        pending->done(take_error(error, "opening " + pending->what));
    }
}

// Returns at once; the outcome reaches `launched` from the main loop. The Pending is owned by
// nobody in between, and `launched` deletes it.
void launch_default(const std::string& uri, std::string what, Desktop::Done done) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, &launched,
                                            new Pending{std::move(what), std::move(done)});
}

// Revealing: ask the file manager over the session bus to show the items; when no file
// manager answers, open the folder of the first item instead.
class RevealRequest {
public:
    RevealRequest(std::vector<std::string> paths, Desktop::Done done)
        : paths_(std::move(paths)), done_(std::move(done)) {}

    static void start(std::unique_ptr<RevealRequest> request) {
        // Ownership travels as the raw user data pointer: each callback takes it back into a
        // unique_ptr, then either releases it to the next asynchronous call or lets it end with
        // the request.
        g_bus_get(G_BUS_TYPE_SESSION, nullptr, &RevealRequest::bus_ready, request.release());
    }

private:
    static void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        // Without a bus the file manager cannot be asked, so the folder is opened directly. The
        // cause goes along and appears in the message if that fails too.
        if (bus == nullptr) return open_folder(std::move(request), take_error(error, "no session bus"));
        // All paths are converted before anything is sent, so one without a URI fails the whole
        // request. That error is reported as it is, without falling back to the folder, and the
        // bus reference has to be dropped on this way out as well.
        auto items = request->item_uris();
        if (!items) {
            g_object_unref(bus);
            return request->done_(items.error());
        }
        // The call takes over the floating variant made by uri_list, so it is not released here.
        // No reply type is given, so a reply of any shape counts as success.
        g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", uri_list(*items), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &RevealRequest::shown,
                               request.release());
        // The pending call keeps the connection alive by itself; this drops only the reference
        // from g_bus_get_finish.
        g_object_unref(bus);
    }

    static void shown(GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        // Any failure of the call leads here, a timeout included. On success only the fact that a
        // reply came matters, not its content.
        if (reply == nullptr) return open_folder(std::move(request), take_error(error, "no file manager answered"));
        g_variant_unref(reply);
        request->done_({});
    }

    static void open_folder(std::unique_ptr<RevealRequest> request, const Error& why) {
        // front() needs a non-empty list, which paths_to_reveal ensures. For "/home/a/x.txt" the
        // folder is "/home/a".
        const std::string folder = path::dirname(request->paths_.front());
        auto uri = file_uri(folder);
        if (!uri) return request->done_(make_error(why.message + "; " + uri.error().message));
        // The description includes why the file manager was not used, so a failed launch reports
        // both causes. Only `done_` moves on; the request itself ends with this function.
        launch_default(*uri, "the folder `" + folder + "` (" + why.message + ")", std::move(request->done_));
    }

    // Keeps the order of the paths and stops at the first one that cannot be converted.
    [[nodiscard]] Result<std::vector<std::string>> item_uris() const {
        std::vector<std::string> uris;
        for (const auto& path : paths_) {
            auto uri = file_uri(path);
            if (!uri) return uri.error();
            uris.push_back(std::move(uri).value());
        }
        return uris;
    }

    // ShowItems(as uris, s startup_id)
    static GVariant* uri_list(const std::vector<std::string>& uris) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        for (const auto& uri : uris) g_variant_builder_add(&builder, "s", uri.c_str());
        // Building the tuple consumes the builder's content, so the builder needs no clearing. The
        // result is a floating reference for the D-Bus call to take.
        return g_variant_new("(ass)", &builder, "");
    }

    // How long the file manager has to answer before `shown` falls back to the folder.
    static constexpr int kCallTimeoutMs = 5000;

    std::vector<std::string> paths_;
    Desktop::Done done_;
};

// Holds no state: each request carries its own data and callback, so several can be under way at
// once.
class GioDesktop final : public Desktop {
public:
    void open_url(const std::string& url, Done done) override {
        launch_default(url, "`" + url + "`", std::move(done));
    }

    void open_path(const std::string& path, Done done) override {
        auto uri = file_uri(path);
        // No asynchronous call has been started yet, so `done` is called directly, before this
        // method returns.
        if (!uri) return done(uri.error());
        launch_default(*uri, "`" + path + "`", std::move(done));
    }

    void reveal(const std::vector<std::string>& paths, Done done) override {
        RevealRequest::start(std::make_unique<RevealRequest>(paths, std::move(done)));
    }
};

}  // namespace

// Joins the platform-neutral plugin to the GIO desktop.
std::unique_ptr<Plugin> opener(OpenerOptions options) {
    return make_opener(options, std::make_unique<GioDesktop>());
}

}  // namespace webshell::plugins
