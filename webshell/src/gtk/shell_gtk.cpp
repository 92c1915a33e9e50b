// The GTK 3 / WebKit2GTK backend: the event loop, windows, web views, the in-process origin
// and the command bridge. Decisions are made by the core; this file moves bytes between the
// core and the toolkit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <map>
#include <memory>
#include <mutex>

#include "core/channel_store.hpp"
#include "core/command_router.hpp"
#include "gtk/environment.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/local_file_server.hpp"
#include "gtk/web_process_settings_gtk.hpp"
#include "gtk/webview_gtk.hpp"
#include "gtk/window_gtk.hpp"
#include "webshell/app_origin.hpp"
#include "webshell/builder.hpp"
#include "webshell/fatal.hpp"
#include "webshell/plugins.hpp"

namespace webshell {
namespace {

bool is_reserved_name(std::string_view name) {
    using plugins::kBuiltinCommandGroups;
    return name == kChannelPluginName || std::ranges::find(kBuiltinCommandGroups, name) != kBuiltinCommandGroups.end();
}

void run_pool_task(gpointer data, gpointer) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    (*task)();
}

class Shell final : public PluginHost, public WebviewHost {
public:
    Shell(Context context, PluginList program_plugins, CommandHandler handler, RunOptions options)
        : context_(std::move(context)),
          program_plugins_(std::move(program_plugins)),
          router_(plugins_, std::move(handler), context_.runtime_authority),
          options_(options),
          environment_(process_environment(context_.config.identifier)) {}

    // Registers the built-in command groups and sets up every plugin, in list order.
    Result<void> build() {
        const plugins::BuiltinDesktops desktops = plugins::builtin_desktops();
        for (std::string_view name : plugins::kBuiltinCommandGroups) {
            if (auto added = add_and_set_up(plugins::builtin_command_group(name, desktops)); !added) return added;
        }
        if (auto added = add_and_set_up(channel_fetch_commands(channels_)); !added) return added;
        for (auto& plugin : take_program_plugins()) {
            if (is_reserved_name(plugin->name())) return make_error("valid plugin");
            if (auto added = add_and_set_up(std::move(plugin)); !added) return added;
        }
        context_.assets->setup();
        if (auto started = start_local_files(); !started) return started;
        web_context_ = create_web_context();
        return {};
    }

    // Creates the configured windows, once: at the event loop's first turn, or before it when a
    // WebDriver session asks for its web view first (the automation socket is served at a
    // higher priority than the idle first turn). A failure ends the process.
    void ensure_windows() {
        if (std::exchange(windows_created_, true)) return;
        if (auto created = create_windows(); !created) fatal("Failed to setup app: " + created.error().message);
    }

    // PluginHost
    void send_channel(ChannelId channel, nlohmann::json message) override {
        const std::uint64_t index = channels_.push(channel, std::move(message));
        run_on_main([this, channel, index] {
            for (const auto& window : windows_) window->webview().notify_channel(channel, index);
        });
    }

    void run_on_main(std::function<void()> task) override { invoke_on_main(std::move(task)); }

    void spawn(std::function<void()> task) override {
        if (task_pool_ == nullptr) task_pool_ = g_thread_pool_new(run_pool_task, this, 4, FALSE, nullptr);
        g_thread_pool_push(task_pool_, new std::function<void()>(std::move(task)), nullptr);
    }

    const Context& context() const override { return context_; }

    Result<std::filesystem::path> base_directory(BaseDirectory directory) const override {
        return resolve_base_directory(directory, environment_);
    }

    ResourceTable& resources(std::string_view window_label) override {
        const std::scoped_lock guard(resource_tables_lock_);
        return resource_tables_.try_emplace(std::string(window_label)).first->second;
    }

    EventBus& events() override { return events_; }

    // WebviewHost
    WebKitWebContext* web_context() const override { return web_context_; }
    const AppOrigin& app_origin() const override { return origin_; }
    const Assets& assets() const override { return *context_.assets; }
    std::string local_file_base() const override { return local_files_ ? local_files_->base_url() : std::string(); }
    std::vector<std::string> page_scripts() const override {
        std::vector<std::string> scripts;
        for (const auto& plugin : plugins_.items()) {
            for (auto& script : plugin->page_scripts()) scripts.push_back(std::move(script));
        }
        return scripts;
    }
    void route(Invoke call) const override { router_.route(std::move(call)); }
    void page_committed(const std::string& webview_label) override { events_.page_gone(webview_label); }
    void window_destroyed(const Window* window) override {
        for (const auto& candidate : windows_) {
            if (candidate.get() != window) continue;
            resources(candidate->webview().label()).clear();
            events_.page_gone(candidate->webview().label());
        }
        std::erase_if(windows_, [&](const auto& candidate) { return candidate.get() == window; });
        if (windows_.empty()) gtk_main_quit();
    }
    WebKitWebView* automation_webview() override {
        ensure_windows();
        return windows_.empty() ? nullptr : windows_.front()->webview().view();
    }

    // Stops what runs beside the event loop once the loop has ended.
    void stop_services() {
        local_files_.reset();
        if (task_pool_ != nullptr) g_thread_pool_free(std::exchange(task_pool_, nullptr), FALSE, TRUE);
    }

private:
    // An event for a listener's channel, announced only to the listener's own page: a message
    // whose page has gone in the meantime is taken back out of the store.
    void deliver_event(EventBus::Delivery delivery) {
        const std::uint64_t index = channels_.push(delivery.channel, std::move(delivery.message));
        run_on_main([this, webview = std::move(delivery.webview), page = delivery.page, channel = delivery.channel,
                     index] {
            Webview* target = shell_webview(webview);
            if (target != nullptr && events_.is_current_page(webview, page)) {
                target->notify_channel(channel, index);
            } else {
                channels_.take(channel, index);
            }
        });
    }

    Webview* shell_webview(std::string_view label) const {
        for (const auto& window : windows_) {
            if (window->webview().label() == label) return &window->webview();
        }
        return nullptr;
    }

    // The local-file protocol, offered whatever the stored enable flag says, within its scope.
    Result<void> start_local_files() {
        auto resolved = LocalFileScope::resolve(context_.config.app.security.asset_protocol.scope, environment_);
        if (!resolved) return resolved.error().with_context("local-file protocol scope");
        for (const auto& left_out : resolved->left_out) {
            std::fprintf(stderr, "warning: local-file protocol: %s\n", left_out.message.c_str());
        }
        auto server = LocalFileServer::start(std::move(resolved->scope), origin_.origin());
        if (!server) return server.error();
        local_files_ = std::move(*server);
        return {};
    }

    Result<void> create_windows() {
        for (const auto& config : context_.config.app.windows) {
            if (!config.create) continue;
            auto window = Window::create(config, context_.default_window_icon, *this, options_.allow_automation);
            if (!window) return window.error();
            windows_.push_back(std::move(*window));
        }
        return {};
    }

    std::vector<std::unique_ptr<Plugin>> take_program_plugins() {
        std::vector<std::unique_ptr<Plugin>> taken;
        for (const auto& name : program_plugins_.names()) taken.push_back(program_plugins_.release(name));
        return taken;
    }

    Result<void> add_and_set_up(std::unique_ptr<Plugin> plugin) {
        const std::string name(plugin->name());
        const auto section = context_.config.plugins.find(name);
        const nlohmann::json* config = section == context_.config.plugins.end() ? nullptr : &section->second;
        if (auto ready = plugin->setup(*this, config); !ready) {
            return ready.error().with_context("failed to set up plugin " + name);
        }
        plugins_.add(std::move(plugin));
        return {};
    }

    WebKitWebContext* create_web_context() {
        WebKitWebContext* web_context = webkit_web_context_new();
        register_app_scheme(web_context, *this);
        if (options_.allow_automation) enable_automation(web_context, *this);
        return web_context;
    }

    Context context_;
    PluginList program_plugins_;
    PluginList plugins_;
    CommandRouter router_;
    RunOptions options_;
    BaseDirectoryEnvironment environment_;
    AppOrigin origin_;
    ChannelStore channels_;
    EventBus events_{[this](EventBus::Delivery delivery) { deliver_event(std::move(delivery)); }};
    WebKitWebContext* web_context_ = nullptr;
    GThreadPool* task_pool_ = nullptr;
    bool windows_created_ = false;
    std::vector<std::unique_ptr<Window>> windows_;
    std::mutex resource_tables_lock_;
    std::map<std::string, ResourceTable, std::less<>> resource_tables_;  // by window label
    std::unique_ptr<LocalFileServer> local_files_;
};

// Initialises GTK on X11 with the program named after the application's identifier: every
// window's WM_CLASS (instance and class) is then the identifier, whatever name the process was
// started by, and a desktop entry whose StartupWMClass names it gives the windows its icon.
bool init_toolkit(const std::string& identifier) {
    // Global shortcuts and the window's frame rely on X11; under Wayland, XWayland serves.
    gdk_set_allowed_backends("x11");
    if (!identifier.empty()) g_set_prgname(identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return false;
    // GDK derives the class from the name while initialising, with a capital first letter.
    if (!identifier.empty()) gdk_set_program_class(identifier.c_str());
    return true;
}

gboolean first_turn(gpointer data) {
    static_cast<Shell*>(data)->ensure_windows();
    return G_SOURCE_REMOVE;
}

}  // namespace

Error Builder::run(Context context) && {
    // Only this thread runs yet: the environment can still be changed safely.
    apply_web_process_media_settings();
    if (!init_toolkit(context.config.identifier)) {
        return make_error("failed to initialise the windowing system (is a display available?)");
    }
    auto shell = std::make_unique<Shell>(std::move(context), std::move(plugins_), std::move(handler_), options_);
    if (auto built = shell->build(); !built) return built.error();
    // From here the shell belongs to the event loop and lives until the process ends.
    Shell* running = shell.release();
    g_idle_add(first_turn, running);
    gtk_main();
    // The loop ended because the last window is gone. The web engine's own threads are still
    // alive, so the process ends without running static destructors under them.
    running->stop_services();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace webshell
