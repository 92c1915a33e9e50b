// Plugins extend the shell with named groups of commands and with scripts for every page.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/base_directory.hpp"
#include "webshell/context.hpp"
#include "webshell/invoke.hpp"
#include "webshell/result.hpp"

namespace webshell {

using ChannelId = std::uint32_t;

// "__CHANNEL__:<id>" as a page sends a message channel in its arguments.
std::optional<ChannelId> parse_channel(const nlohmann::json& value);

// What the running shell offers its plugins. Every member may be called from any thread
// unless it says otherwise.
class PluginHost {
public:
    virtual ~PluginHost() = default;

    // Queues a message for a page's channel; the page receives them in the order sent.
    virtual void send_channel(ChannelId channel, nlohmann::json message) = 0;
    // Runs `task` on the main thread, inside the event loop.
    virtual void run_on_main(std::function<void()> task) = 0;
    // Runs `task` on one of the shell's asynchronous task threads.
    virtual void spawn(std::function<void()> task) = 0;

    virtual const Context& context() const = 0;
    // The absolute folder of a base directory, or an error naming why there is none.
    virtual Result<std::filesystem::path> base_directory(BaseDirectory directory) const = 0;
};

class Plugin {
public:
    virtual ~Plugin() = default;

    [[nodiscard]] virtual std::string_view name() const = 0;

    // Called once while the shell is built, in plugin-list order, with the plugin's section of
    // the configuration when it has one. An error fails the run.
    virtual Result<void> setup(PluginHost& host, const nlohmann::json* config) = 0;

    // Scripts to run at the start of every page of the program's origin.
    [[nodiscard]] virtual std::vector<std::string> page_scripts() const { return {}; }

    // Handles `command` (the part after "|"). Returns false, without answering, when the plugin
    // has no command of that name; the shell then answers the call itself.
    virtual bool handle(std::string_view command, Invoke call) = 0;
};

// A plugin's commands as a table from command name to member function.
template <typename Self, std::size_t N>
using CommandTable = std::array<std::pair<std::string_view, void (Self::*)(std::string_view, Invoke)>, N>;

// Runs the member function that `table` lists under `command`; false when it lists none.
template <typename Self, std::size_t N>
bool dispatch_command(Self& self, const CommandTable<Self, N>& table, std::string_view command, Invoke call) {
    for (const auto& [name, run] : table) {
        if (name == command) {
            (self.*run)(command, std::move(call));
            return true;
        }
    }
    return false;
}

}  // namespace webshell
