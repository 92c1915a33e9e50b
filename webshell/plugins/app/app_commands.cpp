// The built-in "app" command group: the program's name and version from its package
// information, and the shell's own version.
#include "webshell/plugins.hpp"
#include "webshell/version.hpp"

namespace webshell::plugins {
namespace {

using nlohmann::json;

class AppCommands final : public CommandPlugin<AppCommands> {
public:
    // The table is static, so the span handed out stays valid after the call returns.
    static std::span<const Command<AppCommands>> command_table() {
        static constexpr Command<AppCommands> table[] = {
            {"name", &AppCommands::name_command},
            {"shell_version", &AppCommands::shell_version},
            {"version", &AppCommands::version},
        };
        return table;
    }

    [[nodiscard]] std::string_view name() const override { return "app"; }

    // Keeps only a pointer, so the host must outlive every later command call. `name_command` and
    // `version` dereference it without a check and therefore need this to have run first; the
    // configuration section is ignored.
    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        return {};
    }

private:
    // "QuillorentV1-Sample"
    Result<json> name_command(const Invoke&) { return json(host_->context().package_info.name); }

    // "1.0.0", "2.1.0-beta.1+build.5"
    Result<json> version(const Invoke&) { return json(to_string(host_->context().package_info.version)); }

    // Needs no host, because the answer is a constant fixed when the program is built.
    Result<json> shell_version(const Invoke&) { return json(kShellVersion); }

    PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> app_commands() { return std::make_unique<AppCommands>(); }

}  // namespace webshell::plugins
