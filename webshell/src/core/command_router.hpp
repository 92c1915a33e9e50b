// Routes a page's command call: plugin commands through the access decision to their plugin,
// everything else to the program's command handler.
#pragma once

#include <string>
#include <string_view>

#include "webshell/acl.hpp"
#include "webshell/builder.hpp"
#include "webshell/invoke.hpp"

namespace webshell {

// The shell's own command by which a page collects message-channel payloads. The access
// decision never refuses it; it is for the program's own pages only.
inline constexpr std::string_view kChannelPluginName = "__channel__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

struct PluginCommandName {
    std::string plugin;
    std::string command;
};

// "plugin:fs|read_file" -> {"fs", "read_file"}; nothing for a name without the "plugin:" prefix.
// The command is the part after the first "|" up to any further "|".
std::optional<PluginCommandName> split_plugin_command(std::string_view full_name);

class CommandRouter {
public:
    CommandRouter(const PluginList& plugins, CommandHandler handler, const acl::RuntimeAuthority& authority);

    // Answers the call, or hands it to the handler or plugin that will.
    void route(Invoke call) const;

private:
    void route_plugin_command(Invoke call, const PluginCommandName& name) const;
    void route_app_command(Invoke call) const;

    const PluginList& plugins_;
    CommandHandler handler_;
    const acl::RuntimeAuthority& authority_;
};

}  // namespace webshell
