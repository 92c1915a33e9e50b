/*
 * One drain loop on a spawned host task empties the queue, and a post spawns another only when
 * none is pending or running.
 */
#include "fs/serial_tasks.hpp"

#include <utility>

namespace webshell::plugins::files {

void SerialTasks::post(std::function<void()> task) {
    {
        const std::scoped_lock guard(lock_);
        waiting_.push_back(std::move(task));
        if (std::exchange(draining_, true)) return;
    }
    host_.spawn([self = shared_from_this()] { self->drain(); });
}

void SerialTasks::drain() {
    while (true) {
        std::function<void()> task;
        {
            const std::scoped_lock guard(lock_);
            if (waiting_.empty()) {
                // Cleared under the same lock that saw the queue empty, so no post is missed.
                draining_ = false;
                return;
            }
            task = std::move(waiting_.front());
            waiting_.pop_front();
        }
        task();
    }
}

}  // namespace webshell::plugins::files
