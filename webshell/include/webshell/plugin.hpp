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

#include "webshell/args.hpp"
#include "webshell/base_directory.hpp"
#include "webshell/command_table.hpp"
#include "webshell/context.hpp"
#include "webshell/events.hpp"
#include "webshell/invoke.hpp"
#include "webshell/resources.hpp"
#include "webshell/result.hpp"

namespace webshell {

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
    // The resources that commands have handed to the pages of a window (see resources.hpp).
    // The table lives as long as the window; its resources are released when the window goes.
    virtual ResourceTable& resources(std::string_view window_label) = 0;
    // The pages' event listeners. Native code sends events to them with
    //   host.events().emit("download-progress", {{"done", 10}});          // every listener
    //   host.events().emit_to("main", "download-progress", payload);       // window "main"
    // which fail only for an invalid event name or target (see events.hpp). Any thread.
    virtual EventBus& events() = 0;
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

    // The names of the commands `handle` takes. The shell's tests compare them with the
    // plugin's permission manifest, so a plugin lists every command it has.
    [[nodiscard]] virtual std::vector<std::string_view> commands() const { return {}; }

    // Handles `command` (the part after "|"). Returns false, without answering, when the plugin
    // has no command of that name; the shell then answers the call itself.
    //
    // Threads: the shell calls `handle` on the main thread, inside the event loop, one call at a
    // time, after the access check; GTK may be used directly and nothing needs a hop to the
    // main thread. A command that must wait (I/O, a desktop service) keeps `call.reply` and
    // answers later: work on PluginHost::spawn threads, come back with run_on_main for GTK.
    // The reply may be answered from any thread.
    virtual bool handle(std::string_view command, Invoke call) = 0;
};

// A plugin whose commands are the rows of `Self::command_table()`, a static member function
// returning std::span<const Command<Self>>. `handle` runs the row of the called name and
// `commands` lists the rows, so the two cannot disagree:
//
//   class Clock final : public CommandPlugin<Clock> {
//   public:
//       static std::span<const Command<Clock>> command_table() {
//           static constexpr Command<Clock> table[] = {{"now", &Clock::now}};
//           return table;
//       }
//       ...
//   private:
//       Result<nlohmann::json> now(const Invoke& call);
//   };
template <typename Self>
class CommandPlugin : public Plugin {
public:
    [[nodiscard]] std::vector<std::string_view> commands() const final {
        return command_names(Self::command_table());
    }

    bool handle(std::string_view command, Invoke call) final {
        return dispatch_command(static_cast<Self&>(*this), Self::command_table(), command, std::move(call));
    }
};

}  // namespace webshell
