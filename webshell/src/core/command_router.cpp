/*
 * Decides who may run a page's command and hands the call on. route splits the name: one with the
 * "plugin:" prefix goes through the access tables to its plugin, others go to the program's
 * handler. On both paths the access check comes before the plugin or handler is reached, and a
 * call that nobody takes is rejected as not found. The router holds the plugin list and the
 * authority by reference, so both must outlive it.
 */
#include "core/command_router.hpp"

namespace webshell {
namespace {

bool is_remote(const Invoke& call) { return call.origin.kind == acl::CallOrigin::Kind::Remote; }

void refuse(const Invoke& call) { call.reply.reject("Command " + call.command + " not allowed by ACL"); }

}  // namespace

std::optional<PluginCommandName> split_plugin_command(std::string_view full_name) {
    constexpr std::string_view prefix = "plugin:";
    if (!full_name.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = full_name.substr(prefix.size());
    const auto bar = rest.find('|');
    PluginCommandName name;
    // Without a "|" `bar` is npos and substr takes the whole rest: "plugin:fs" gives {"fs", ""}.
    name.plugin = std::string(rest.substr(0, bar));
    if (bar != std::string_view::npos) {
        const std::string_view command = rest.substr(bar + 1);
        name.command = std::string(command.substr(0, command.find('|')));
    }
    return name;
}

CommandRouter::CommandRouter(const PluginList& plugins, CommandHandler handler,
                             const acl::RuntimeAuthority& authority)
    : plugins_(plugins), handler_(std::move(handler)), authority_(authority) {}

void CommandRouter::route(Invoke call) const {
    if (auto name = split_plugin_command(call.command)) {
        route_plugin_command(std::move(call), *name);
    } else {
        route_app_command(std::move(call));
    }
}

// Without an app manifest the program's own commands are not checked against the tables, which
// makes them the program pages' own: a remote caller has no grant for them.
void CommandRouter::route_app_command(Invoke call) const {
    const bool allowed = authority_.checks_app_commands()
                             ? authority_.resolve_access(call.command, call.window_label, call.webview_label,
                                                         call.origin).has_value()
                             : !is_remote(call);
    if (!allowed) {
        refuse(call);
        return;
    }
    // The call is moved into the handler, so its name and a copy of its reply are kept here. The
    // copy also keeps the reply's shared state alive: otherwise a handler that drops the call
    // would settle it as ended without an answer before "not found" could be sent.
    const Reply reply = call.reply;
    const std::string name = call.command;
    if (!handler_(std::move(call)) && !reply.answered()) {
        reply.reject("Command " + name + " not found");
    }
}

// The channel fetch needs no grant, but it hands out what plugins sent to the program's pages:
// a remote caller does not get it.
void CommandRouter::route_plugin_command(Invoke call, const PluginCommandName& name) const {
    // Only this exact full name skips the tables; its call goes on without grants or a global
    // scope being set here.
    if (call.command == kChannelFetchCommand) {
        if (is_remote(call)) {
            refuse(call);
            return;
        }
    } else {
        auto grants = authority_.resolve_access(call.command, call.window_label, call.webview_label, call.origin);
        if (!grants) {
            refuse(call);
            return;
        }
        call.grants = std::move(grants);
        call.global_scope = authority_.global_scope(name.plugin);
    }
    Plugin* plugin = plugins_.find(name.plugin);
    if (plugin == nullptr) {
        call.reply.reject("plugin " + name.plugin + " not found");
        return;
    }
    const Reply reply = call.reply;
    const std::string full_name = call.command;
    if (!plugin->handle(name.command, std::move(call)) && !reply.answered()) {
        reply.reject("Command " + full_name + " not found");
    }
}

}  // namespace webshell
