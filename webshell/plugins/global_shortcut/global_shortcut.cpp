#include "global_shortcut/global_shortcut.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace webshell::plugins {
namespace {

using nlohmann::json;

struct Shortcut {
    std::string text;  // as the caller wrote it; reported back with every press
    Accelerator key;
};

// One registered combination and where its presses go.
struct Registration {
    Shortcut shortcut;
    std::uint32_t id = 0;
    std::optional<ChannelId> channel;  // none for the program's own shortcuts
    bool held = false;                 // between a reported press and its release
};

Result<Shortcut> shortcut_from_text(const std::string& text) {
    auto accelerator = parse_accelerator(text);
    if (!accelerator) return accelerator.error();
    return Shortcut{text, std::move(accelerator).value()};
}

Result<Shortcut> parse_shortcut(const json& value, std::string_view command, std::string_view key) {
    if (!value.is_string()) {
        return make_error(invalid_args_message(
            command, key, "invalid type: " + json_kind_description(value) + ", expected a string"));
    }
    return shortcut_from_text(value.get<std::string>());
}

Result<std::vector<Shortcut>> parse_shortcuts(const std::vector<std::string>& texts) {
    std::vector<Shortcut> shortcuts;
    for (const auto& text : texts) {
        auto shortcut = shortcut_from_text(text);
        if (!shortcut) return shortcut.error();
        shortcuts.push_back(std::move(shortcut).value());
    }
    return shortcuts;
}

Result<std::vector<Shortcut>> shortcuts_arg(const Invoke& call, std::string_view command) {
    auto value = json_arg(call, command, "shortcuts");
    if (!value) return value.error();
    if (!value->is_array()) {
        return make_error(invalid_args_message(
            command, "shortcuts", "invalid type: " + json_kind_description(*value) + ", expected a sequence"));
    }
    std::vector<Shortcut> shortcuts;
    for (const auto& item : *value) {
        auto shortcut = parse_shortcut(item, command, "shortcuts");
        if (!shortcut) return shortcut.error();
        shortcuts.push_back(std::move(shortcut).value());
    }
    return shortcuts;
}

Result<ChannelId> channel_arg(const Invoke& call, std::string_view command) {
    auto value = json_arg(call, command, "handler");
    if (!value) return value.error();
    if (auto channel = parse_channel(*value)) return *channel;
    return make_error(invalid_args_message(command, "handler",
                                           "invalid type: " + json_kind_description(*value) +
                                               ", expected a channel (\"__CHANNEL__:<id>\")"));
}

json press_message(const Registration& registration, KeyState state) {
    return json{{"shortcut", registration.shortcut.text},
                {"id", registration.id},
                {"state", state == KeyState::Pressed ? "Pressed" : "Released"}};
}

class GlobalShortcut final : public Plugin {
public:
    GlobalShortcut(GlobalShortcutOptions options, std::unique_ptr<KeyGrabber> grabber)
        : options_(std::move(options)), grabber_(std::move(grabber)) {}

    [[nodiscard]] std::string_view name() const override { return "global-shortcut"; }

    // Set-up runs on the main thread, so the program's own shortcuts are grabbed right here.
    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        grabber_->listen([this](const Accelerator& key, KeyState state) { report(key, state); });
        auto shortcuts = parse_shortcuts(options_.shortcuts);
        if (!shortcuts) return shortcuts.error();
        auto registered = register_shortcuts(*shortcuts, std::nullopt);
        if (!registered) return registered.error().with_context("registering the program's shortcuts");
        return {};
    }

    bool handle(std::string_view command, Invoke call) override {
        static constexpr CommandTable<GlobalShortcut, 5> kCommands{{
            {"register", &GlobalShortcut::register_command},
            {"register_all", &GlobalShortcut::register_command},
            {"unregister", &GlobalShortcut::unregister_command},
            {"unregister_all", &GlobalShortcut::unregister_all_command},
            {"is_registered", &GlobalShortcut::is_registered_command},
        }};
        return dispatch_command(*this, kCommands, command, std::move(call));
    }

private:
    // Commands: arguments are read on the calling thread, the registrations are touched only on
    // the main thread, where the grabber and the key events live.

    void register_command(std::string_view command, Invoke call) {
        auto shortcuts = shortcuts_arg(call, command);
        auto channel = channel_arg(call, command);
        if (!shortcuts) return call.reply.reject(shortcuts.error().message);
        if (!channel) return call.reply.reject(channel.error().message);
        on_main(call.reply, [this, shortcuts = std::move(shortcuts).value(), channel = *channel] {
            return to_json(register_shortcuts(shortcuts, channel));
        });
    }

    void unregister_command(std::string_view command, Invoke call) {
        auto shortcuts = shortcuts_arg(call, command);
        if (!shortcuts) return call.reply.reject(shortcuts.error().message);
        on_main(call.reply, [this, shortcuts = std::move(shortcuts).value()] {
            return to_json(unregister_shortcuts(shortcuts));
        });
    }

    void unregister_all_command(std::string_view, Invoke call) {
        on_main(call.reply, [this] {
            unregister_all();
            return Result<json>(json(nullptr));
        });
    }

    void is_registered_command(std::string_view command, Invoke call) {
        auto value = json_arg(call, command, "shortcut");
        if (!value) return call.reply.reject(value.error().message);
        auto shortcut = parse_shortcut(*value, command, "shortcut");
        if (!shortcut) return call.reply.reject(shortcut.error().message);
        on_main(call.reply, [this, key = shortcut->key] {
            return Result<json>(json(find(key) != registrations_.end()));
        });
    }

    template <typename Task>
    void on_main(const Reply& reply, Task task) {
        if (host_ == nullptr) return reply.reject("the global-shortcut plugin is not set up");
        host_->run_on_main([reply, task = std::move(task)]() mutable { reply.answer(task()); });
    }

    static Result<json> to_json(const Result<void>& result) {
        if (!result) return result.error();
        return json(nullptr);
    }

    // Registration, on the main thread.

    std::vector<Registration>::iterator find(const Accelerator& key) {
        return std::ranges::find(registrations_, key, [](const Registration& r) { return r.shortcut.key; });
    }

    // Registers in order; the first failure stops, and the ones before it stay registered.
    Result<void> register_shortcuts(const std::vector<Shortcut>& shortcuts, std::optional<ChannelId> channel) {
        for (const auto& shortcut : shortcuts) {
            auto registered = register_shortcut(shortcut, channel);
            if (!registered) return registered;
        }
        return {};
    }

    // A combination this program already holds is refused like one another program holds.
    Result<void> register_shortcut(const Shortcut& shortcut, std::optional<ChannelId> channel) {
        if (find(shortcut.key) != registrations_.end()) return already_registered_error(shortcut.key);
        auto grabbed = grabber_->grab(shortcut.key);
        if (!grabbed) return grabbed;
        registrations_.push_back(Registration{shortcut, next_id_++, channel, false});
        return {};
    }

    Result<void> unregister_shortcuts(const std::vector<Shortcut>& shortcuts) {
        for (const auto& shortcut : shortcuts) {
            const auto found = find(shortcut.key);
            if (found == registrations_.end()) {
                return make_error("the shortcut `" + shortcut.text + "` (" + describe(shortcut.key) +
                                  ") is not registered");
            }
            grabber_->ungrab(found->shortcut.key);
            registrations_.erase(found);
        }
        return {};
    }

    void unregister_all() {
        for (const auto& registration : registrations_) grabber_->ungrab(registration.shortcut.key);
        registrations_.clear();
    }

    // Key events, on the main thread. A held key repeats its press; only the first is reported.
    void report(const Accelerator& key, KeyState state) {
        const auto found = find(key);
        if (found == registrations_.end()) return;
        const bool pressed = state == KeyState::Pressed;
        if (found->held == pressed) return;
        found->held = pressed;
        if (found->channel && host_ != nullptr) host_->send_channel(*found->channel, press_message(*found, state));
        if (options_.handler) options_.handler(found->shortcut.text, pressed);
    }

    GlobalShortcutOptions options_;
    std::unique_ptr<KeyGrabber> grabber_;
    PluginHost* host_ = nullptr;
    std::vector<Registration> registrations_;
    std::uint32_t next_id_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> make_global_shortcut(GlobalShortcutOptions options, std::unique_ptr<KeyGrabber> grabber) {
    return std::make_unique<GlobalShortcut>(std::move(options), std::move(grabber));
}

}  // namespace webshell::plugins
