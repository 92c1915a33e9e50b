// Commands as a table of rows, name -> function: the one form in which plugins and the
// program's command handler list and dispatch their commands.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/invoke.hpp"
#include "webshell/result.hpp"

namespace webshell {

namespace detail {

// The two shapes a command function has: member functions of `Self`, or free functions when
// `Self` is void.
template <typename Self>
struct CommandFunctions {
    using Answering = Result<nlohmann::json> (Self::*)(const Invoke&);
    using Taking = void (Self::*)(Invoke);
};

template <>
struct CommandFunctions<void> {
    using Answering = Result<nlohmann::json> (*)(const Invoke&);
    using Taking = void (*)(Invoke);
};

}  // namespace detail

// One row of a command table: the command's name (the part after "|" for a plugin command)
// and the function that runs it, in one of two shapes:
//  - answering: `Result<nlohmann::json> f(const Invoke&)`. The table answers the call with the
//    value, or rejects it with the error's message. For commands that finish at once.
//  - taking: `void f(Invoke)`. The function owns the call and answers `call.reply` itself,
//    before it returns or later, from any thread. For commands that wait on something.
template <typename Self = void>
struct Command {
    using Answering = typename detail::CommandFunctions<Self>::Answering;
    using Taking = typename detail::CommandFunctions<Self>::Taking;

    constexpr Command(std::string_view command_name, Answering function) : name(command_name), answering(function) {}
    constexpr Command(std::string_view command_name, Taking function) : name(command_name), taking(function) {}

    std::string_view name;
    Answering answering = nullptr;
    Taking taking = nullptr;
};

namespace detail {

template <typename Self>
const Command<Self>* find_command(std::span<const Command<Self>> table, std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace detail

// Runs the row of `table` named `command` on `self`. Returns false, leaving the call
// unanswered, when no row has that name. Names compare byte for byte. `command` must not
// point into `call`, which is moved.
template <typename Self>
bool dispatch_command(Self& self, std::type_identity_t<std::span<const Command<Self>>> table, std::string_view command,
                      Invoke call) {
    const Command<Self>* row = detail::find_command(table, command);
    if (row == nullptr) return false;
    if (row->answering != nullptr) {
        const Reply reply = call.reply;
        reply.answer((self.*(row->answering))(call));
    } else {
        (self.*(row->taking))(std::move(call));
    }
    return true;
}

// The same for a table of free functions, looked up by the call's whole name: the form of the
// program's command handler, whose commands have no "plugin:" prefix.
inline bool dispatch_command(std::span<const Command<>> table, Invoke call) {
    const Command<>* row = detail::find_command(table, call.command);
    if (row == nullptr) return false;
    if (row->answering != nullptr) {
        const Reply reply = call.reply;
        reply.answer(row->answering(call));
    } else {
        row->taking(std::move(call));
    }
    return true;
}

// The names of a table's rows, in table order.
template <typename Self>
std::vector<std::string_view> command_names(std::span<const Command<Self>> table) {
    std::vector<std::string_view> names;
    names.reserve(table.size());
    for (const auto& row : table) names.push_back(row.name);
    return names;
}

}  // namespace webshell
