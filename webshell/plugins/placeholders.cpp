// Named plugins without commands, standing in until the real plugins are merged.
#include "webshell/plugins.hpp"

namespace webshell::plugins {
namespace {

// Carries nothing but its name: setup succeeds without touching the host or the configuration, and
// handle returns false for every command.
class NamedGroup final : public Plugin {
public:
    explicit NamedGroup(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    Result<void> setup(PluginHost&, const nlohmann::json*) override { return {}; }
    bool handle(std::string_view, Invoke) override { return false; }

private:
    std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> global_shortcut(GlobalShortcutOptions) { return std::make_unique<NamedGroup>("global-shortcut"); }
std::unique_ptr<Plugin> fs() { return std::make_unique<NamedGroup>("fs"); }
// The opener and path factories have the same signatures in their own plugin sources, and a
// program may contain only one definition of each.
std::unique_ptr<Plugin> opener(OpenerOptions) { return std::make_unique<NamedGroup>("opener"); }
std::unique_ptr<Plugin> path_commands() { return std::make_unique<NamedGroup>("path"); }
// Here the caller picks the name, where the factories above fix it.
std::unique_ptr<Plugin> empty_command_group(std::string name) { return std::make_unique<NamedGroup>(std::move(name)); }

}  // namespace webshell::plugins
