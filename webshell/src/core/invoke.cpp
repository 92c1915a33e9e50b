/*
 * Carries one answer from a command back to the responder. Copies of a Reply share one State, and
 * every way to answer ends in settle, which lets the first answer through and drops later ones.
 */
#include "webshell/invoke.hpp"

#include <atomic>
#include <mutex>

namespace webshell {

struct Reply::State {
    Responder responder;
    std::once_flag once;
    std::atomic<bool> answered{false};

    // A call that every holder let go of without an answer still settles the page's promise.
    ~State() {
        if (!answered && responder) responder(ReplyValue{false, "the command ended without an answer"});
    }
};

Reply::Reply(Responder responder) : state_(std::make_shared<State>()) {
    state_->responder = std::move(responder);
}

void Reply::settle(ReplyValue value) const {
    // `answered` is set first, so it is already true while the responder runs. The responder must
    // not answer the same reply again: call_once cannot be entered from within itself.
    std::call_once(state_->once, [&] {
        state_->answered = true;
        state_->responder(std::move(value));
    });
}

void Reply::resolve(nlohmann::json value) const { settle(ReplyValue{true, std::move(value)}); }

void Reply::resolve_bytes(Bytes bytes) const { settle(ReplyValue{true, nullptr, std::move(bytes)}); }

void Reply::reject(nlohmann::json error) const { settle(ReplyValue{false, std::move(error)}); }

void Reply::answer(Result<nlohmann::json> result) const {
    if (result) {
        resolve(std::move(result).value());
    } else {
        reject(result.error().message);
    }
}

bool Reply::answered() const { return state_->answered; }

}  // namespace webshell
