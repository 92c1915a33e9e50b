// Test launcher: the program's start routine with test switches that the shipped program does
// not have. --automation lets WebDriver drive the window; --fault=<where> makes start-up fail
// on purpose at one place.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string_view>

#include "context/app_context.hpp"
#include "lib/run.hpp"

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
        if (arg.starts_with("--fault=")) inject_fault(arg.substr(8), options);
    }
    quillorent::run_with(std::move(options));
}
