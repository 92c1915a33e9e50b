// Events between the native side and the pages: pages listen to an event name through one of
// their message channels; pages and native code emit events to every listener of the name, or
// to the listeners of one window or web view label.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/args.hpp"
#include "webshell/result.hpp"

namespace webshell {

using EventId = std::uint32_t;

// An event name is one or more ASCII letters, digits, '-', '/', ':' and '_'. Errors:
//   "an event name cannot be empty"
//   "the event name \"a b\" has a character other than letters, digits, '-', '/', ':' and '_'"
Result<void> check_event_name(std::string_view name);

// A target is the label of a window or web view (a window and its web view share the label),
// written with the characters of an event name. Errors: "an event target cannot be empty",
// "the event target \"a b\" has a character other than …".
Result<void> check_event_target(std::string_view label);

// The pages' listeners and the delivery of events to them. Safe to use from any thread.
//
// A listener belongs to the page that registered it: to its web view's current page load. When
// that page goes (the web view commits another load, or closes), page_gone drops its listeners,
// so nothing is sent to channels of a page that no longer exists.
class EventBus {
public:
    struct Listener {
        std::string event;
        // The label whose events the listener wants; nothing for events to any target.
        std::optional<std::string> target;
        std::string webview;  // the web view whose page listens
        ChannelId channel = 0;
    };

    // One message on its way to a listener's channel: {"event", "id" (the listener's), "payload"}.
    // `page` is the web view's page load at the time of the emit; deliver it only while
    // is_current_page(webview, page) holds.
    struct Delivery {
        std::string webview;
        std::uint64_t page = 0;
        ChannelId channel = 0;
        nlohmann::json message;
    };
    using Sender = std::function<void(Delivery)>;

    // `send` carries each delivery to its page; it is called outside the bus's lock.
    explicit EventBus(Sender send) : send_(std::move(send)) {}

    // Sends `payload` to every listener of `event`, whatever its target.
    Result<void> emit(std::string_view event, const nlohmann::json& payload);
    // Sends `payload` to the listeners of `event` whose target is `target`, and to those that
    // listen to any target.
    Result<void> emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload);

    // Registers a listener of the web view's current page and answers its id (from 1, never
    // reused). The event name and the target are checked as above.
    Result<EventId> listen(Listener listener);
    // Removes the listener `id` if the web view `webview` registered it (and, when `event` is
    // given, it listens to that name). Anything else, an unknown or removed id too, changes
    // nothing: removing twice is harmless, and a page cannot remove another page's listener.
    void unlisten(std::string_view webview, EventId id, std::optional<std::string_view> event = std::nullopt);

    // The web view's page is gone (it committed another load, or closed): its listeners are
    // dropped and deliveries made for it are no longer current.
    void page_gone(std::string_view webview);
    [[nodiscard]] bool is_current_page(std::string_view webview, std::uint64_t page) const;

private:
    Result<void> send(std::optional<std::string_view> target, std::string_view event, const nlohmann::json& payload);
    std::uint64_t current_page(std::string_view webview) const;  // under the lock

    Sender send_;
    mutable std::mutex lock_;
    EventId next_id_ = 1;
    std::map<EventId, Listener> listeners_;
    std::map<std::string, std::uint64_t, std::less<>> pages_;  // web view -> its current page load
};

}  // namespace webshell
