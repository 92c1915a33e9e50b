// Assembling and running a shell: plugins, the program's command handler, then run with the
// program's context.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/context.hpp"
#include "webshell/invoke.hpp"
#include "webshell/plugin.hpp"
#include "webshell/result.hpp"

namespace webshell {

// Plugins in registration order, at most one of each name.
class PluginList {
public:
    // Drops any plugin of the same name, then appends `plugin` at the end.
    void add(std::unique_ptr<Plugin> plugin);
    [[nodiscard]] Plugin* find(std::string_view name) const;
    // Removes the plugin of that name from the list and hands it over; null when absent.
    std::unique_ptr<Plugin> release(std::string_view name);
    [[nodiscard]] std::vector<std::string> names() const;
    [[nodiscard]] const std::vector<std::unique_ptr<Plugin>>& items() const { return plugins_; }

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

// Options of the platform backend that are not part of the configuration. The shipped
// program leaves them at their defaults; test launchers turn on automation.
struct RunOptions {
    bool allow_automation = false;
};

class Builder {
public:
    // A builder with the defaults: no plugins, and a command handler that takes no command.
    Builder();

    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(CommandHandler handler);
    Builder& options(RunOptions options);

    [[nodiscard]] const PluginList& plugins() const { return plugins_; }
    [[nodiscard]] const CommandHandler& handler() const { return handler_; }
    [[nodiscard]] const RunOptions& run_options() const { return options_; }

    // Builds the application from the context and runs the event loop on the calling thread.
    // Returns only on failure to build; once the loop runs, closing the last window ends the
    // process with exit code 0. Failures at the loop's first turn (window or web view) are
    // reported with the prefix "Failed to setup app: " and end the process with code 101.
    Error run(Context context) &&;

private:
    PluginList plugins_;
    CommandHandler handler_;
    RunOptions options_;
};

}  // namespace webshell
