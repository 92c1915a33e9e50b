/*
 * Keeps the pages' event listeners and turns each emitted event into one delivery per matching
 * listener. `listen` and `unlisten` maintain the table, `emit` and `emit_to` both end in `send`,
 * and `page_gone` drops a web view's listeners and advances its page number. The table, the ids
 * and the page numbers are all guarded by one lock, which is released before deliveries go out.
 */
#include <algorithm>

#include "webshell/events.hpp"

namespace webshell {
namespace {

// Compares ASCII ranges directly, so the locale plays no part and a byte of a multi-byte UTF-8
// character is refused.
bool is_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
}

Result<void> check_name(std::string_view what, std::string_view name) {
    if (name.empty()) return make_error("an " + std::string(what) + " cannot be empty");
    if (std::ranges::all_of(name, is_name_character)) return {};
    // The name may hold invalid UTF-8, on which a strict dump would throw; `replace` substitutes
    // those bytes.
    const std::string quoted = nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return make_error("the " + std::string(what) + " " + quoted +
                      " has a character other than letters, digits, '-', '/', ':' and '_'");
}

// A missing target on either side matches: an event for "main" reaches listeners of "main" and
// those without a target, but not those of "settings".
bool reaches(const EventBus::Listener& listener, std::string_view event, std::optional<std::string_view> target) {
    if (listener.event != event) return false;
    return !target || !listener.target || *listener.target == *target;
}

}  // namespace

Result<void> check_event_name(std::string_view name) { return check_name("event name", name); }

Result<void> check_event_target(std::string_view label) { return check_name("event target", label); }

Result<void> EventBus::emit(std::string_view event, const nlohmann::json& payload) {
    return send(std::nullopt, event, payload);
}

Result<void> EventBus::emit_to(std::string_view target, std::string_view event, const nlohmann::json& payload) {
    if (auto valid = check_event_target(target); !valid) return valid;
    return send(target, event, payload);
}

Result<void> EventBus::send(std::optional<std::string_view> target, std::string_view event,
                            const nlohmann::json& payload) {
    if (auto valid = check_event_name(event); !valid) return valid;
    std::vector<Delivery> deliveries;
    {
        const std::scoped_lock guard(lock_);
        for (const auto& [id, listener] : listeners_) {
            if (!reaches(listener, event, target)) continue;
            // The page number is read under the same lock as the listener, so the delivery records
            // which page the listener belonged to.
            deliveries.push_back(Delivery{listener.webview, current_page(listener.webview), listener.channel,
                                          {{"event", event}, {"id", id}, {"payload", payload}}});
        }
    }
    // Sent after the lock is released, so a slow `send_` does not hold up other users of the bus.
    for (auto& delivery : deliveries) send_(std::move(delivery));
    return {};
}

Result<EventId> EventBus::listen(Listener listener) {
    if (auto valid = check_event_name(listener.event); !valid) return valid.error();
    if (listener.target) {
        if (auto valid = check_event_target(*listener.target); !valid) return valid.error();
    }
    const std::scoped_lock guard(lock_);
    const EventId id = next_id_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

// An unknown id, another web view's id or a different event name is ignored silently.
void EventBus::unlisten(std::string_view webview, EventId id, std::optional<std::string_view> event) {
    const std::scoped_lock guard(lock_);
    const auto found = listeners_.find(id);
    if (found == listeners_.end() || found->second.webview != webview) return;
    if (event && found->second.event != *event) return;
    listeners_.erase(found);
}

void EventBus::page_gone(std::string_view webview) {
    const std::scoped_lock guard(lock_);
    std::erase_if(listeners_, [&](const auto& entry) { return entry.second.webview == webview; });
    auto page = pages_.find(webview);
    if (page == pages_.end()) page = pages_.emplace(std::string(webview), 0).first;
    ++page->second;
}

bool EventBus::is_current_page(std::string_view webview, std::uint64_t page) const {
    const std::scoped_lock guard(lock_);
    return current_page(webview) == page;
}

// Takes no lock itself; callers must hold `lock_`. A web view that has lost no page yet counts as
// page 0.
std::uint64_t EventBus::current_page(std::string_view webview) const {
    const auto found = pages_.find(webview);
    return found == pages_.end() ? 0 : found->second;
}

}  // namespace webshell
