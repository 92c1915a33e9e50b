// Drives GLib's main loop and a fake host's main-thread tasks in desktop tests.
#pragma once

#include <glib.h>

#include <chrono>

#include "../fake_plugin_host.hpp"

namespace webshell::testing {

// Runs both until `done` holds or `limit` passes; tells whether `done` came to hold.
template <typename Condition>
bool pump_until(FakePluginHost& host, Condition done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        host.run_main_tasks();
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

}  // namespace webshell::testing
