// A PluginHost for plugin tests: main-thread tasks wait in a queue until the test runs them,
// channel messages and events are recorded, base directories come from a given environment.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webshell/invoke.hpp"
#include "webshell/plugin.hpp"

namespace webshell::testing {

class FakePluginHost final : public PluginHost {
public:
    void send_channel(ChannelId channel, nlohmann::json message) override {
        sent.emplace_back(channel, std::move(message));
    }
    void run_on_main(std::function<void()> task) override { main_tasks.push_back(std::move(task)); }
    void spawn(std::function<void()> task) override { task(); }
    const Context& context() const override { return context_; }
    // What the plugins find in context(): tests fill in configuration and package information.
    Context& mutable_context() { return context_; }
    Result<std::filesystem::path> base_directory(BaseDirectory directory) const override {
        return resolve_base_directory(directory, environment);
    }
    ResourceTable& resources(std::string_view window_label) override {
        return resource_tables.try_emplace(std::string(window_label)).first->second;
    }
    EventBus& events() override { return event_bus; }

    // Runs the queued main-thread tasks, including any they queue; returns how many ran.
    std::size_t run_main_tasks() {
        std::size_t count = 0;
        while (!main_tasks.empty()) {
            auto task = std::move(main_tasks.front());
            main_tasks.pop_front();
            task();
            ++count;
        }
        return count;
    }

    BaseDirectoryEnvironment environment;
    std::deque<std::function<void()>> main_tasks;
    std::vector<std::pair<ChannelId, nlohmann::json>> sent;
    std::map<std::string, ResourceTable, std::less<>> resource_tables;
    std::vector<EventBus::Delivery> delivered;  // events, in the order sent
    EventBus event_bus{[this](EventBus::Delivery delivery) { delivered.push_back(std::move(delivery)); }};

private:
    Context context_;
};

// A call with a JSON body from the window "main", whose answer lands in `answer`.
struct RecordedCall {
    Invoke call;
    std::shared_ptr<std::optional<ReplyValue>> answer;
    Reply shell_handle;  // the shell keeps its own handle on the reply while a plugin runs
};

inline RecordedCall make_call(std::string command, nlohmann::json body,
                              std::optional<acl::Scope> global_scope = std::nullopt) {
    auto answer = std::make_shared<std::optional<ReplyValue>>();
    Invoke call{.command = std::move(command),
                .body = std::move(body),
                .window_label = "main",
                .webview_label = "main",
                .origin = acl::CallOrigin::local(),
                .headers = {},
                .reply = Reply([answer](ReplyValue value) { *answer = std::move(value); }),
                .grants = std::vector<acl::Grant>{},
                .global_scope = std::move(global_scope)};
    Reply shell_handle = call.reply;
    return RecordedCall{std::move(call), answer, std::move(shell_handle)};
}

}  // namespace webshell::testing
