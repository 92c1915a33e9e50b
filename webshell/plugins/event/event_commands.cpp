// The built-in "event" command group: pages listen to events through a channel and emit events
// to every listener or to those of one window or web view label. The listeners live in the
// shell's EventBus (webshell/events.hpp), which native code emits to as well.
#include "webshell/plugins.hpp"

namespace webshell {

namespace plugins {
namespace {

// A string checked by `check`: an event name or an event target.
template <Result<void> (*check)(std::string_view)>
struct CheckedName {
    std::string text;
};

using EventName = CheckedName<&check_event_name>;
using EventTarget = CheckedName<&check_event_target>;

}  // namespace
}  // namespace plugins

template <Result<void> (*check)(std::string_view)>
struct ArgReader<plugins::CheckedName<check>> {
    static Result<plugins::CheckedName<check>> read(const nlohmann::json& value) {
        auto text = ArgReader<std::string>::read(value);
        if (!text) return text.error();
        if (auto valid = check(*text); !valid) return valid.error();
        return plugins::CheckedName<check>{std::move(*text)};
    }
};

namespace plugins {
namespace {

using nlohmann::json;

class EventCommands final : public CommandPlugin<EventCommands> {
public:
    static std::span<const Command<EventCommands>> command_table() {
        static constexpr Command<EventCommands> table[] = {
            {"listen", &EventCommands::listen},
            {"unlisten", &EventCommands::unlisten},
            {"emit", &EventCommands::emit},
            {"emit_to", &EventCommands::emit_to},
        };
        return table;
    }

    [[nodiscard]] std::string_view name() const override { return "event"; }

    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        return {};
    }

private:
    // {event, target?, handler}: the calling page's listener of `event`, for events to any
    // target or, with `target`, to that label. Answers the listener's id.
    Result<json> listen(const Invoke& call) {
        auto event = arg<EventName>(call, "event");
        if (!event) return event.error();
        auto target = arg<std::optional<EventTarget>>(call, "target");
        if (!target) return target.error();
        auto handler = arg<Channel>(call, "handler");
        if (!handler) return handler.error();
        std::optional<std::string> label;
        if (*target) label = std::move((*target)->text);
        auto id = host_->events().listen({std::move(event->text), std::move(label), call.webview_label, handler->id});
        if (!id) return id.error();
        return json(*id);
    }

    // {eventId, event?}: removes the calling page's listener; an unknown id is no error.
    Result<json> unlisten(const Invoke& call) {
        auto id = arg<EventId>(call, "eventId");
        if (!id) return id.error();
        auto event = arg<std::optional<EventName>>(call, "event");
        if (!event) return event.error();
        std::optional<std::string_view> name;
        if (*event) name = (*event)->text;
        host_->events().unlisten(call.webview_label, *id, name);
        return json(nullptr);
    }

    // {event, payload?}: to every listener of `event`.
    Result<json> emit(const Invoke& call) {
        auto event = arg<EventName>(call, "event");
        if (!event) return event.error();
        auto payload = arg<std::optional<json>>(call, "payload");
        if (!payload) return payload.error();
        if (auto sent = host_->events().emit(event->text, payload->value_or(nullptr)); !sent) return sent.error();
        return json(nullptr);
    }

    // {target, event, payload?}: to the listeners of `event` for `target` or for any target.
    Result<json> emit_to(const Invoke& call) {
        auto target = arg<EventTarget>(call, "target");
        if (!target) return target.error();
        auto event = arg<EventName>(call, "event");
        if (!event) return event.error();
        auto payload = arg<std::optional<json>>(call, "payload");
        if (!payload) return payload.error();
        auto sent = host_->events().emit_to(target->text, event->text, payload->value_or(nullptr));
        if (!sent) return sent.error();
        return json(nullptr);
    }

    PluginHost* host_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> event_commands() { return std::make_unique<EventCommands>(); }

}  // namespace plugins
}  // namespace webshell
