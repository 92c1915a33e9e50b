// A command call from a page, as handlers and plugins receive it, and its reply handle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/acl.hpp"
#include "webshell/result.hpp"

namespace webshell {

using Bytes = std::vector<std::uint8_t>;

// A call's arguments: a JSON value (an object of named arguments) or a raw byte body.
using InvokeBody = std::variant<nlohmann::json, Bytes>;

// What answers a page's call. The page's promise resolves with the JSON value or rejects with
// the error value (for this shell always a JSON string).
struct ReplyValue {
    ReplyValue() = default;
    ReplyValue(bool is_ok, nlohmann::json answer, std::optional<std::vector<std::uint8_t>> answer_bytes = std::nullopt)
        : ok(is_ok), value(std::move(answer)), bytes(std::move(answer_bytes)) {}

    bool ok = true;
    nlohmann::json value;
    std::optional<std::vector<std::uint8_t>> bytes;  // a byte answer: the page receives a Uint8Array
};

using Responder = std::function<void(ReplyValue)>;

// Answers the page's call at most once; copies share the one answer. Safe to use from any
// thread: the responder is responsible for getting the answer to the main thread.
class Reply {
public:
    explicit Reply(Responder responder);

    void resolve(nlohmann::json value) const;
    // Resolves with bytes; the page receives them as a Uint8Array.
    void resolve_bytes(Bytes bytes) const;
    void reject(nlohmann::json error) const;
    // Resolves with the value or rejects with the error's message.
    void answer(Result<nlohmann::json> result) const;
    [[nodiscard]] bool answered() const;

private:
    void settle(ReplyValue value) const;

    struct State;
    std::shared_ptr<State> state_;
};

struct Invoke {
    std::string command;        // full name as the page sent it
    InvokeBody body;
    std::string window_label;
    std::string webview_label;
    acl::CallOrigin origin;
    std::vector<std::pair<std::string, std::string>> headers;
    Reply reply;
    std::optional<std::vector<acl::Grant>> grants;  // absent for the program's own commands
    std::optional<acl::Scope> global_scope;         // the plugin's, for plugin commands
    // Byte arguments: the page passed an ArrayBuffer or typed array as an argument's value, which
    // the JSON arguments carry as "__BYTES__:<index>" into this list (read them with bytes_arg).
    std::vector<Bytes> attachments = {};
};

// The program's handler of commands that do not address a plugin. Returns false, without
// answering, for a name it does not know; the shell then answers the call itself.
using CommandHandler = std::function<bool(Invoke)>;

}  // namespace webshell
