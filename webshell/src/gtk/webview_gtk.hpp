// A web view of a window: the page, its script interface and its command bridge.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "webshell/app_origin.hpp"
#include "webshell/config.hpp"
#include "webshell/invoke.hpp"
#include "webshell/plugin.hpp"

namespace webshell {

class Window;

// What a window and its web view need of the shell that owns them.
class WebviewHost {
public:
    virtual ~WebviewHost() = default;
    virtual WebKitWebContext* web_context() const = 0;
    virtual const AppOrigin& app_origin() const = 0;
    virtual const Assets& assets() const = 0;
    // "http://127.0.0.1:PORT/TOKEN/" of the local-file server; empty when it does not run.
    virtual std::string local_file_base() const = 0;
    virtual std::vector<std::string> page_scripts() const = 0;
    virtual void route(Invoke call) const = 0;
    virtual void window_destroyed(const Window* window) = 0;
    // The web view has committed a new page load (navigation or reload): its old page is gone.
    virtual void page_committed(const std::string& webview_label) = 0;
    // The web view a WebDriver session drives; creates the windows if they do not exist yet.
    virtual WebKitWebView* automation_webview() = 0;
};

class Webview {
public:
    static Result<std::unique_ptr<Webview>> create(const WindowConfig& config, WebviewHost& host, bool automation);
    ~Webview();
    Webview(const Webview&) = delete;
    Webview& operator=(const Webview&) = delete;

    [[nodiscard]] WebKitWebView* view() const { return view_; }
    [[nodiscard]] const std::string& label() const { return label_; }

    // Tells the page that a message waits on one of its channels.
    void notify_channel(ChannelId channel, std::uint64_t index);

private:
    Webview(std::string label, std::string bridge_key, WebviewHost& host)
        : label_(std::move(label)), bridge_key_(std::move(bridge_key)), host_(host) {}
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                      gpointer self);
    void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    acl::CallOrigin caller_origin(JSCValue* message) const;

    std::string label_;
    // Random per web view; handed only to the script interface (see caller_origin).
    std::string bridge_key_;
    WebviewHost& host_;
    WebKitUserContentManager* content_manager_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

// Serves the in-process origin's scheme from the host's assets.
void register_app_scheme(WebKitWebContext* context, WebviewHost& host);

// Lets a WebDriver session drive the host's first web view.
void enable_automation(WebKitWebContext* context, WebviewHost& host);

}  // namespace webshell
