/*
 * Joins a WebKit view to the core in both directions. Page requests for the app scheme become
 * HttpRequest values and are answered from the host's assets, while script messages become Invoke
 * calls that the host routes and whose answers settle the page's promise. In the other direction,
 * notify_channel runs a small script that tells the page a message is waiting. The host is passed
 * to WebKit's callbacks as a plain pointer, so it must outlive the web context and the views.
 */
#include "gtk/webview_gtk.hpp"

#include <libsoup/soup.h>

#include "core/ipc_message.hpp"
#include "core/random_token.hpp"
#include "core/webview_url.hpp"
#include "gtk/main_thread.hpp"
#include "ipc_js.hpp"

namespace webshell {
namespace {

// The signal detail in Webview::create repeats this name as a literal; both must change together,
// or messages reach no handler.
constexpr const char* kMessageHandler = "webshell";

// The search resumes behind the inserted value, so a value that contains the placeholder is not
// expanded again. With "a@H@b", "@H@" and "xy", the match at 1 gives "axyb" and the next search
// starts at 3. The placeholder must not be empty, or the loop would never end.
std::string replace_all(std::string text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// The local file base is read once, when the view is created, so the local file server has to be
// running by then; otherwise the script receives an empty base.
std::string ipc_script(const WebviewHost& host, std::string_view bridge_key) {
    std::string script(scripts::kIpcScript);
    script = replace_all(std::move(script), "@APP_ORIGIN@", host.app_origin().origin());
    script = replace_all(std::move(script), "@HANDLER@", kMessageHandler);
    script = replace_all(std::move(script), "@BRIDGE_KEY@", bridge_key);
    return replace_all(std::move(script), "@LOCAL_FILE_BASE@", host.local_file_base());
}

// Document start puts the script ahead of the page's own scripts, which can therefore rely on what
// it defines. The manager keeps its own reference, so the one made here is released.
void add_page_script(WebKitUserContentManager* manager, const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// The whole text of a script string. jsc_value_to_string stops at the first NUL or lone
// surrogate, so the string is made well-formed first (each lone surrogate becomes U+FFFD) and its
// UTF-8 is read with its length. Nothing if the string cannot be made well-formed.
std::optional<std::string> whole_text(JSCValue* string) {
    JSCValue* well_formed = jsc_value_object_invoke_method(string, "toWellFormed", G_TYPE_NONE);
    std::optional<std::string> text;
    if (jsc_value_is_string(well_formed)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(well_formed);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // GBytes may return a null pointer for zero bytes, and a std::string must not be built
        // from one.
        text = size == 0 ? std::string() : std::string(data, size);
        g_bytes_unref(bytes);
    }
    g_object_unref(well_formed);
    return text;
}

// A string property's whole text; nothing when the property is not a string.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    auto text = jsc_value_is_string(value) ? whole_text(value) : std::nullopt;
    g_object_unref(value);
    return text;
}

// Answers the page's promise on the main thread, whichever thread the answer comes from. The
// answer is made in the script context of the message it answers: a value of any other
// context corrupts the engine's heap after some ten thousand answers.
Responder reply_responder(WebKitScriptMessageReply* reply, JSCValue* message) {
    // The reply and the context must outlive the signal handler, since a command may answer later.
    // They are held by shared_ptr because invoke_on_main takes a std::function, which requires its
    // captures to be copyable.
    std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                   webkit_script_message_reply_unref);
    std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), g_object_unref);
    return [held, context](ReplyValue value) {
        invoke_on_main([held, context, value = std::move(value)] {
            const std::string envelope = encode_ipc_reply(value);
            // JSON text escapes every control character, NUL included: a C string holds it whole.
            JSCValue* text = jsc_value_new_string(context.get(), envelope.c_str());
            webkit_script_message_reply_return_value(held.get(), text);
            g_object_unref(text);
        });
    };
}

// Headers are appended in the order libsoup yields them, and a request without any gives an empty
// list.
Headers request_headers(WebKitURISchemeRequest* request) {
    Headers headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (soup_headers == nullptr) return headers;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
    return headers;
}

void finish_request(WebKitURISchemeRequest* request, HttpResponse answer) {
    // The size is read before the body is moved away in the next statement.
    const auto size = static_cast<gint64>(answer.body.size());
    // The body moves to the heap so that WebKit can stream it without a copy. The GBytes owns the
    // vector and deletes it once the stream has let go of its last reference.
    auto* body = new std::vector<std::uint8_t>(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                               body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        // WebKit keeps the content type as a property of the response, apart from the header list,
        // so it is set there as well. Header names compare without regard to case.
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        }
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Answers within the callback: the asset is looked up and the request finished before control
// returns to WebKit. A request without a method counts as GET.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    const auto& host = *static_cast<const WebviewHost*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    HttpRequest http{method ? method : "GET", webkit_uri_scheme_request_get_uri(request), request_headers(request)};
    finish_request(request, serve_app_request(host.assets(), host.app_origin(), http));
}

// WebKit accepts only a view created with is-controlled-by-automation here, which is why
// Webview::create takes the automation flag. The host may have to create its windows first to have
// one.
WebKitWebView* create_automation_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<WebviewHost*>(data)->automation_webview();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), data);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, WebviewHost& host) {
    const std::string& scheme = host.app_origin().scheme;
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_app_scheme, &host, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure makes WebKit treat the scheme like https, so its pages count as secure contexts;
    // CORS-enabled lets requests to it take part in cross-origin checks.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void enable_automation(WebKitWebContext* context, WebviewHost& host) {
    // WebKit lets only one web context at a time allow automation.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &host);
}

// The two steps that can fail, the start URL and the bridge key, come before any WebKit object is
// made. The rest runs in a fixed order: message handler, scripts, view, settings, and the load
// last, so that the first page already finds everything in place.
Result<std::unique_ptr<Webview>> Webview::create(const WindowConfig& config, WebviewHost& host, bool automation) {
    auto url = webview_start_url(config.url, host.app_origin());
    if (!url) return url.error();
    auto bridge_key = random_token();
    if (!bridge_key) return bridge_key.error().with_context("the bridge key");
    std::unique_ptr<Webview> webview(new Webview(config.label, std::move(*bridge_key), host));
    webview->content_manager_ = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can arrive while nobody listens.
    g_signal_connect(webview->content_manager_, "script-message-with-reply-received::webshell",
                     G_CALLBACK(on_script_message), webview.get());
    webkit_user_content_manager_register_script_message_handler_with_reply(webview->content_manager_,
                                                                           kMessageHandler, nullptr);
    // The bridge script is added ahead of the plugins' page scripts, so that they can build on it.
    add_page_script(webview->content_manager_, ipc_script(host, webview->bridge_key_));
    for (const auto& script : host.page_scripts()) add_page_script(webview->content_manager_, script);

    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // These properties can be given only at construction, hence g_object_new instead of setters
    // afterwards.
    webview->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.web_context(),
                                                  "user-content-manager", webview->content_manager_,
                                                  "website-policies", policies, "is-controlled-by-automation",
                                                  automation ? TRUE : FALSE, nullptr));
    g_object_unref(policies);
    // A new widget has a floating reference; sinking it makes this object an owner, and the
    // destructor gives that reference back.
    g_object_ref_sink(webview->view_);
    g_signal_connect(webview->view_, "load-changed", G_CALLBACK(on_load_changed), webview.get());
    WebKitSettings* settings = webkit_web_view_get_settings(webview->view_);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
    if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
    // A WebDriver client has no way to read the console, so automated runs write it to
    // standard output, where the test reads what the page logged.
    if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_web_view_load_uri(webview->view_, url->c_str());
    return webview;
}

Webview::~Webview() {
    if (view_ != nullptr) {
        // A container may still hold the view after this object is gone, and on_load_changed would
        // then be called with a dangling pointer.
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_unref(view_);
    }
    if (content_manager_ != nullptr) g_object_unref(content_manager_);
}

gboolean Webview::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer self) {
    static_cast<Webview*>(self)->handle_message(message, reply);
    // TRUE tells WebKit that the message is handled and that the answer will come through the
    // reply object, possibly later.
    return TRUE;
}

void Webview::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& webview = *static_cast<Webview*>(self);
    // Commit is the moment the new page replaces the old one, so listeners of the old page are
    // dropped here, before the new page finishes loading. A reload commits too and has the same
    // effect.
    if (event == WEBKIT_LOAD_COMMITTED) webview.host_.page_committed(webview.label_);
}

// Every frame and every page of the view reaches the message handler, and the view's address
// says nothing about which of them sent a message: a page being left still sends while the view
// already shows the next address. Only the script interface, injected into the top frame of
// pages of the program's own origin, knows the bridge key; any other message is a call from a
// remote page whose address is unknown.
acl::CallOrigin Webview::caller_origin(JSCValue* message) const {
    const auto key = string_property(message, "key");
    // A message without a key, or with a key that is not a string, yields no text and falls
    // through to the remote origin.
    if (key && token_matches(*key, bridge_key_)) return acl::CallOrigin::local();
    return acl::CallOrigin::remote("");
}

void Webview::handle_message(JSCValue* message, WebKitScriptMessageReply* reply_handle) {
    // Built before any check, so that each rejection below settles the page's promise instead of
    // leaving it pending.
    const Reply reply(reply_responder(reply_handle, message));
    if (!jsc_value_is_object(message)) {
        reply.reject("invalid IPC message: expected an object");
        return;
    }
    // A missing or non-string property reads as an empty string, and the decoder decides whether
    // that is acceptable. A message of only {cmd: "x"} is thus decoded with an empty kind and
    // empty data.
    auto body = decode_ipc_body(string_property(message, "kind").value_or(""),
                                string_property(message, "data").value_or(""));
    if (!body) {
        reply.reject(body.error().message);
        return;
    }
    auto attachments = decode_ipc_attachments(string_property(message, "attachments").value_or(""));
    if (!attachments) {
        reply.reject(attachments.error().message);
        return;
    }
    // Everything the call needs is copied out of the script message here, so routing may go on
    // after the handler returns. Window and web view share one label because each window holds a
    // single view.
    host_.route(Invoke{.command = string_property(message, "cmd").value_or(""),
                       .body = std::move(*body),
                       .window_label = label_,
                       .webview_label = label_,
                       .origin = caller_origin(message),
                       .headers = {},
                       .reply = reply,
                       .grants = std::nullopt,
                       .global_scope = std::nullopt,
                       .attachments = std::move(*attachments)});
}

// Only the two numbers travel in the script, so nothing needs escaping: channel 7 and index 3 end
// in notifyChannel(7, 3). The message itself stays in the channel store. The guard makes the call
// do nothing on a page without the interface, and no result is awaited. Must run on the main
// thread, like other calls on the view.
void Webview::notify_channel(ChannelId channel, std::uint64_t index) {
    const std::string script = "window.__WEBSHELL_INTERNALS__ && window.__WEBSHELL_INTERNALS__.notifyChannel(" +
                               std::to_string(channel) + ", " + std::to_string(index) + ");";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace webshell
