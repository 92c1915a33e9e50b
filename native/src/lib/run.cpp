/*
 * Starts the application: run_with() assembles the shell, builds the context on a separate thread,
 * then hands both to the shell's run(). The thread exists so that the stack size can be chosen for
 * that step. Its result comes back in a ContextJob, where an empty context after the join means
 * that building it threw.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "context/app_context.hpp"
#include "lib/command_handler.hpp"
#include "webshell/fatal.hpp"
#include "webshell/plugins.hpp"

namespace quillorent {
namespace {

// Linux limits a thread name to 15 characters; this one has 11.
constexpr const char* kContextThreadName = "app-context";

// What the context thread is given and what it hands back through the join.
struct ContextJob {
    std::function<webshell::Context()> make_context;
    std::optional<webshell::Context> context;
};

void* context_thread_body(void* data) {
    auto& job = *static_cast<ContextJob*>(data);
    pthread_setname_np(pthread_self(), kContextThreadName);
    try {
        job.context = job.make_context();
    } catch (const std::exception& error) {
        // No exception may leave a thread's start function, as that would terminate the process;
        // `context` stays empty instead.
        webshell::write_fatal_report(error.what());
    } catch (...) {
        webshell::write_fatal_report("unknown error");
    }
    return nullptr;
}

// Builds the context on a thread with its own stack reservation and waits for it.
webshell::Context build_context_on_thread(std::function<webshell::Context()> make_context, std::size_t stack_size) {
    ContextJob job{std::move(make_context), std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, context_thread_body, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) webshell::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
    // `job` lives on this stack frame, so the thread must have ended before the function reads it
    // or returns.
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fputs("the generated application context failed during its creation\n", stderr);
        std::fflush(stderr);
        // Ends the process without running destructors or exit handlers, hence the explicit flush
        // above.
        std::_Exit(webshell::kFatalExitCode);
    }
    return std::move(*job.context);
}

}  // namespace

void run() { run_with(StartOptions{}); }

webshell::Builder assemble_shell(StartOptions& options) {
    webshell::Builder builder;
    builder.plugin(webshell::plugins::global_shortcut({.shortcuts = {}, .handler = nullptr}));
    builder.plugin(webshell::plugins::fs());
    builder.plugin(webshell::plugins::opener({.open_links_on_click = true}));
    for (auto& plugin : options.extra_plugins) builder.plugin(std::move(plugin));
    // Drops the moved-from plugins that the loop leaves behind.
    options.extra_plugins.clear();
    builder.invoke_handler(command_handler);
    builder.options(options.shell);
    return builder;
}

void run_with(StartOptions options) {
    webshell::Builder builder = assemble_shell(options);

    auto make_context = options.make_context ? std::move(options.make_context) : create_app_context;
    webshell::Context context = build_context_on_thread(std::move(make_context), options.context_stack_size);

    // Control comes back here only with an error, which is then reported as fatal.
    const webshell::Error failure = std::move(builder).run(std::move(context));
    webshell::fatal("error while running application: " + failure.message);
}

}  // namespace quillorent
