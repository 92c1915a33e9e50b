#include "webshell/invoke.hpp"

#include <charconv>
#include <cmath>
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

void Reply::resolve(nlohmann::json value) const {
    std::call_once(state_->once, [&] {
        state_->answered = true;
        state_->responder(ReplyValue{true, std::move(value)});
    });
}

void Reply::reject(nlohmann::json error) const {
    std::call_once(state_->once, [&] {
        state_->answered = true;
        state_->responder(ReplyValue{false, std::move(error)});
    });
}

void Reply::answer(Result<nlohmann::json> result) const {
    if (result) {
        resolve(std::move(result).value());
    } else {
        reject(result.error().message);
    }
}

bool Reply::answered() const { return state_->answered; }

namespace {

// Shortest text that reads back as the same double, always with a decimal point.
std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed);
    std::string text(buffer, ec == std::errc{} ? end : buffer);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string json_kind_description(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null: return "null";
        case Type::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Type::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        case Type::string: return "string " + value.dump();
        case Type::array: return "sequence";
        case Type::object: return "map";
        case Type::binary: return "byte array";
        case Type::discarded: break;
    }
    return "unit value";
}

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return text;
}

Result<nlohmann::json> json_arg(const Invoke& call, std::string_view command, std::string_view key) {
    const auto fail = [&](std::string reason) { return make_error(invalid_args_message(command, key, reason)); };
    const auto* object = std::get_if<nlohmann::json>(&call.body);
    if (object == nullptr) {
        return fail("command " + std::string(command) + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
    }
    if (!object->is_object() || !object->contains(key)) {
        return fail("command " + std::string(command) + " missing required key " + std::string(key));
    }
    return object->at(std::string(key));
}

Result<std::string> string_arg(const Invoke& call, std::string_view command, std::string_view key) {
    auto value = json_arg(call, command, key);
    if (!value) return value.error();
    if (!value->is_string()) {
        return make_error(invalid_args_message(
            command, key, "invalid type: " + json_kind_description(*value) + ", expected a borrowed string"));
    }
    return value->get<std::string>();
}

}  // namespace webshell
