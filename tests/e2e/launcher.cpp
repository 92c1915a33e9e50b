// Test launcher: the program's start routine with test switches that the shipped program does
// not have. --automation lets WebDriver drive the window; --fault=<where> makes start-up fail
// on purpose at one place; --native-events adds a plugin through which a page makes native code
// emit events.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string_view>

#include "context/app_context.hpp"
#include "lib/run.hpp"
#include "webshell/plugin.hpp"

namespace {

// A plugin whose set-up always fails.
class FailingPlugin final : public webshell::Plugin {
public:
    std::string_view name() const override { return "failing"; }
    webshell::Result<void> setup(webshell::PluginHost&, const nlohmann::json*) override {
        return webshell::make_error("set-up refused on purpose");
    }
    bool handle(std::string_view, webshell::Invoke) override { return false; }
};

// "plugin:native-events|emit" {event, payload?, target?}: native code on one of the shell's task
// threads emits the event, to every listener or with `target` to that label's, as a plugin would.
class NativeEventsPlugin final : public webshell::CommandPlugin<NativeEventsPlugin> {
public:
    static std::span<const webshell::Command<NativeEventsPlugin>> command_table() {
        static constexpr webshell::Command<NativeEventsPlugin> table[] = {{"emit", &NativeEventsPlugin::emit}};
        return table;
    }
    static constexpr std::string_view kName = "native-events";

    std::string_view name() const override { return kName; }
    webshell::Result<void> setup(webshell::PluginHost& host, const nlohmann::json*) override {
        host_ = &host;
        return {};
    }

private:
    void emit(webshell::Invoke call) {
        host_->spawn([this, call = std::move(call)] { call.reply.answer(emit_now(call)); });
    }

    webshell::Result<nlohmann::json> emit_now(const webshell::Invoke& call) {
        auto event = webshell::arg<std::string>(call, "event");
        if (!event) return event.error();
        auto payload = webshell::arg<std::optional<nlohmann::json>>(call, "payload");
        if (!payload) return payload.error();
        auto target = webshell::arg<std::optional<std::string>>(call, "target");
        if (!target) return target.error();
        auto& events = host_->events();
        const auto sent = *target ? events.emit_to(**target, *event, payload->value_or(nullptr))
                                  : events.emit(*event, payload->value_or(nullptr));
        if (!sent) return sent.error();
        return nlohmann::json(nullptr);
    }

    webshell::PluginHost* host_ = nullptr;
};

// The program with the native-events plugin, which the capability allows to window "main".
void add_native_events(quillorent::StartOptions& options) {
    options.extra_plugins.push_back(std::make_unique<NativeEventsPlugin>());
    options.make_context = [] {
        auto context = quillorent::create_app_context();
        auto resolved = context.runtime_authority.resolved();
        const std::string command = "plugin:" + std::string(NativeEventsPlugin::kName) + "|emit";
        resolved.allowed_commands[command] = {webshell::acl::Grant{.context = {},
                                                                   .windows = {webshell::acl::Pattern("main")},
                                                                   .webviews = {},
                                                                   .scope_id = std::nullopt}};
        context.runtime_authority = webshell::acl::RuntimeAuthority(context.runtime_authority.manifests(), resolved);
        return context;
    };
}

void inject_fault(std::string_view where, quillorent::StartOptions& options) {
    if (where == "context") {
        options.make_context = []() -> webshell::Context { throw std::runtime_error("context creation failed on purpose"); };
    } else if (where == "thread") {
        options.context_stack_size = std::size_t{1} << 60;  // no system can reserve this much stack
    } else if (where == "plugin") {
        options.extra_plugins.push_back(std::make_unique<FailingPlugin>());
    } else if (where == "window") {
        options.make_context = [] {
            auto context = quillorent::create_app_context();
            context.config.app.windows.front().url = {webshell::WebviewUrl::Kind::External, "not a url"};
            return context;
        };
    } else {
        throw std::invalid_argument("unknown fault");
    }
}

// A driven program ends with the WebDriver server that started it: a test that stops the
// server without ending its session leaves no program running on behind it.
void end_with_parent() {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) raise(SIGTERM);  // the parent went before the request was made
}

}  // namespace

int main(int argc, char** argv) {
    quillorent::StartOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--automation") {
            options.shell.allow_automation = true;
            end_with_parent();
        }
        if (arg == "--native-events") add_native_events(options);
        if (arg.starts_with("--fault=")) inject_fault(arg.substr(8), options);
    }
    quillorent::run_with(std::move(options));
}
