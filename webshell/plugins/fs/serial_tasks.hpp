// Tasks that run one at a time, in the order posted, on the host's task threads.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "webshell/plugin.hpp"

namespace webshell::plugins::files {

class SerialTasks : public std::enable_shared_from_this<SerialTasks> {
public:
    explicit SerialTasks(PluginHost& host) : host_(host) {}

    // Runs `task` after every task posted before it. Safe to call from any thread.
    void post(std::function<void()> task);

private:
    void drain();

    PluginHost& host_;
    std::mutex lock_;
    std::deque<std::function<void()>> waiting_;
    bool draining_ = false;
};

}  // namespace webshell::plugins::files
