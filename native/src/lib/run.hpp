#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "webshell/builder.hpp"
#include "webshell/context.hpp"

namespace quillorent {

// How the start routine runs. The program always uses the defaults; test launchers change them
// to drive the program through WebDriver or to make start-up fail on purpose.
struct StartOptions {
    std::function<webshell::Context()> make_context;  // empty: create_app_context
    std::size_t context_stack_size = 8 * 1024 * 1024;
    webshell::RunOptions shell;
    std::vector<std::unique_ptr<webshell::Plugin>> extra_plugins;
};

// The shell's builder with the program's plugins ("global-shortcut", "fs", "opener", then any
// extra ones) and its command handler.
webshell::Builder assemble_shell(StartOptions& options);

// Starts the program: registers the plugins and the command handler, builds the context on a
// thread of its own and runs the shell. Never returns: closing the window ends the process
// with exit code 0, a start-up failure with exit code 101.
[[noreturn]] void run();
[[noreturn]] void run_with(StartOptions options);

}  // namespace quillorent
