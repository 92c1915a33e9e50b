#include "global_shortcut/global_shortcut.hpp"

#include <algorithm>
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

Result<std::vector<Shortcut>> parse_shortcuts(const std::vector<std::string>& texts) {
    std::vector<Shortcut> shortcuts;
    for (const auto& text : texts) {
        auto shortcut = shortcut_from_text(text);
        if (!shortcut) return shortcut.error();
        shortcuts.push_back(std::move(shortcut).value());
    }
    return shortcuts;
}

// {shortcuts: [accelerator text, ...]}
Result<std::vector<Shortcut>> shortcuts_arg(const Invoke& call) {
    auto texts = arg<std::vector<std::string>>(call, "shortcuts");
    if (!texts) return texts.error();
    return parse_shortcuts(*texts);
}

json press_message(const Registration& registration, KeyState state) {
    return json{{"shortcut", registration.shortcut.text},
                {"id", registration.id},
                {"state", state == KeyState::Pressed ? "Pressed" : "Released"}};
}

class GlobalShortcut final : public CommandPlugin<GlobalShortcut> {
public:
    static std::span<const Command<GlobalShortcut>> command_table() {
        static constexpr Command<GlobalShortcut> table[] = {
            {"register", &GlobalShortcut::register_keys},
            {"register_all", &GlobalShortcut::register_keys},
            {"unregister", &GlobalShortcut::unregister},
            {"unregister_all", &GlobalShortcut::unregister_all_keys},
            {"is_registered", &GlobalShortcut::is_registered},
        };
        return table;
    }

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

private:
    // Commands. Each is answered at once: registering grabs the keys right here, on the main
    // thread, where the grabber and the key events live.

    // {shortcuts, handler}: register and register_all.
    Result<json> register_keys(const Invoke& call) {
        auto shortcuts = shortcuts_arg(call);
        if (!shortcuts) return shortcuts.error();
        auto channel = arg<Channel>(call, "handler");
        if (!channel) return channel.error();
        return to_json(register_shortcuts(*shortcuts, channel->id));
    }

    // {shortcuts}
    Result<json> unregister(const Invoke& call) {
        auto shortcuts = shortcuts_arg(call);
        if (!shortcuts) return shortcuts.error();
        return to_json(unregister_shortcuts(*shortcuts));
    }

    Result<json> unregister_all_keys(const Invoke&) {
        unregister_all();
        return json(nullptr);
    }

    // {shortcut}
    Result<json> is_registered(const Invoke& call) {
        auto text = arg<std::string>(call, "shortcut");
        if (!text) return text.error();
        auto shortcut = shortcut_from_text(*text);
        if (!shortcut) return shortcut.error();
        return json(find(shortcut->key) != registrations_.end());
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
