// The built-in "resources" command group: closing what other commands handed to the page.
#include "webshell/plugins.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

class ResourcesCommands final : public CommandPlugin<ResourcesCommands> {
public:
    static std::span<const Command<ResourcesCommands>> command_table() {
        static constexpr Command<ResourcesCommands> table[] = {
            {"close", &ResourcesCommands::close},
        };
        return table;
    }

    [[nodiscard]] std::string_view name() const override { return "resources"; }

    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        return {};
    }

private:
    // {rid}: releases the calling window's resource of that id, whatever its kind.
    Result<json> close(const Invoke& call) {
        auto id = arg<ResourceId>(call, "rid");
        if (!id) return id.error();
        if (auto closed = host_->resources(call.window_label).close(*id); !closed) return closed.error();
        return json(nullptr);
    }

    PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> resources_commands() { return std::make_unique<ResourcesCommands>(); }

}  // namespace webshell::plugins
