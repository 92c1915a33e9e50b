// Reading a command's arguments. `arg<T>(call, "key")` gives the named argument as a T, or an
// error whose message is the text the page receives:
//   "invalid args `key` for command `cmd`: invalid type: integer `5`, expected a string".
// Readers look at the call's JSON in place and copy only what they return.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webshell/base_directory.hpp"
#include "webshell/invoke.hpp"
#include "webshell/result.hpp"

namespace webshell {

using ChannelId = std::uint32_t;

// "__CHANNEL__:<id>" as a page sends a message channel in its arguments.
std::optional<ChannelId> parse_channel(const nlohmann::json& value);

// A message channel passed as an argument; send to it with PluginHost::send_channel.
struct Channel {
    ChannelId id = 0;
};

// How a JSON value becomes a T. `read` returns the value, or an error whose message is the
// reason alone ("invalid type: boolean `true`, expected a string"); `arg` adds which argument
// of which command it was. Specialise it (in namespace webshell) for a type of your own:
//
//   template <> struct ArgReader<Size> {
//       static Result<Size> read(const nlohmann::json& value) {
//           return read_object<Size>(value, "a size", field("width", &Size::width),
//                                    field("height", &Size::height));
//       }
//   };
template <typename T>
struct ArgReader;

// The name a command's argument errors give: "join" for "plugin:path|join", "greet" for "greet".
std::string command_name(const Invoke& call);

// What a value is, as argument errors describe it: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string json_kind_description(const nlohmann::json& value);

// "invalid type: <what the value is>, expected <expected>"
Error type_error(const nlohmann::json& value, std::string_view expected);
// "invalid value: <what the value is>, expected <expected>"
Error value_error(const nlohmann::json& value, std::string_view expected);

namespace detail {

// The argument's value inside the call; nullptr when the arguments have no such key. A byte
// body is an error: it has no named arguments.
Result<const nlohmann::json*> find_arg(const Invoke& call, std::string_view key);
Error missing_arg(const Invoke& call, std::string_view key);
Error invalid_arg(const Invoke& call, std::string_view key, const Error& reason);

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

}  // namespace detail

// Reads the named argument `key` of the call as a T. Errors, as the page receives them:
//   byte body:   "invalid args `key` for command `cmd`: command cmd expected a value for key key
//                 but the IPC call used a bytes payload"
//   no such key: "invalid args `key` for command `cmd`: command cmd missing required key key"
//                (for std::optional<T>: no error, the argument is std::nullopt, as for null)
//   bad value:   "invalid args `key` for command `cmd`: " + the reader's reason
template <typename T>
Result<T> arg(const Invoke& call, std::string_view key) {
    auto found = detail::find_arg(call, key);
    if (!found) return found.error();
    if (*found == nullptr) {
        if constexpr (detail::is_optional<T>) {
            return T{};
        } else {
            return detail::missing_arg(call, key);
        }
    }
    auto value = ArgReader<T>::read(**found);
    if (!value) return detail::invalid_arg(call, key, value.error());
    return value;
}

// The call's raw byte body, for commands that take their data as bytes (the page passes an
// ArrayBuffer or a typed array). Valid while the call lives. A JSON body gives
// "invalid args for command `cmd`: command cmd expected a bytes payload but the IPC call used a
// JSON value".
Result<std::span<const std::uint8_t>> bytes_body(const Invoke& call);

// A byte argument: the page passed an ArrayBuffer or a typed array as the value of `key`
// (the script interface sends it beside the JSON arguments). Valid while the call lives.
// Another value gives "invalid args `key` for command `cmd`: invalid type: …, expected bytes
// (an ArrayBuffer or a typed array)".
Result<std::span<const std::uint8_t>> bytes_arg(const Invoke& call, std::string_view key);

// ---------------------------------------------------------------- readers of common types

// A string, copied. Expected text: "a string".
template <>
struct ArgReader<std::string> {
    static Result<std::string> read(const nlohmann::json& value);
};

// A string, borrowed from the call's arguments: valid while the call lives. Expected text:
// "a borrowed string".
template <>
struct ArgReader<std::string_view> {
    static Result<std::string_view> read(const nlohmann::json& value);
};

// Expected text: "a boolean".
template <>
struct ArgReader<bool> {
    static Result<bool> read(const nlohmann::json& value);
};

// Any JSON number. Expected text: "f64".
template <>
struct ArgReader<double> {
    static Result<double> read(const nlohmann::json& value);
};

// Any JSON value, copied: for payloads a command keeps or passes on as they are.
template <>
struct ArgReader<nlohmann::json> {
    static Result<nlohmann::json> read(const nlohmann::json& value);
};

// "__CHANNEL__:<id>". Expected text: a channel ("__CHANNEL__:<id>").
template <>
struct ArgReader<Channel> {
    static Result<Channel> read(const nlohmann::json& value);
};

// A base directory by its number, 1 to 23.
template <>
struct ArgReader<BaseDirectory> {
    static Result<BaseDirectory> read(const nlohmann::json& value);
};

namespace detail {

// "u8", "i32", "u64", ...: the integer kinds as the argument errors name them.
template <std::integral T>
std::string integer_kind() {
    return (std::numeric_limits<T>::is_signed ? "i" : "u") + std::to_string(sizeof(T) * 8);
}

// The JSON integer, when it is one and fits T. `fits` is false for an integer outside T.
struct IntegerValue {
    bool is_integer = false;
    bool fits = false;
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
};
IntegerValue integer_value(const nlohmann::json& value, std::int64_t min, std::uint64_t max);

}  // namespace detail

// An integer that fits T; a fraction or a value outside T's range is refused. Expected text:
// the kind, e.g. "u32" ("invalid value: integer `-1`, expected u32").
template <std::integral T>
    requires(!std::same_as<T, bool>)
struct ArgReader<T> {
    static Result<T> read(const nlohmann::json& value) {
        const auto integer = detail::integer_value(value, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                                                   static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
        if (!integer.is_integer) return type_error(value, detail::integer_kind<T>());
        if (!integer.fits) return value_error(value, detail::integer_kind<T>());
        if constexpr (std::numeric_limits<T>::is_signed) {
            return static_cast<T>(integer.signed_value);
        } else {
            return static_cast<T>(integer.unsigned_value);
        }
    }
};

// null is nothing; any other value is read as a T.
template <typename T>
struct ArgReader<std::optional<T>> {
    static Result<std::optional<T>> read(const nlohmann::json& value) {
        if (value.is_null()) return std::optional<T>{};
        auto read = ArgReader<T>::read(value);
        if (!read) return read.error();
        return std::optional<T>(std::move(read).value());
    }
};

// An array whose items are each read as a T; the first bad item's reason is the error.
// Expected text: "a sequence".
template <typename T>
struct ArgReader<std::vector<T>> {
    static Result<std::vector<T>> read(const nlohmann::json& value) {
        if (!value.is_array()) return type_error(value, "a sequence");
        std::vector<T> items;
        items.reserve(value.size());
        for (const auto& item : value) {
            auto read = ArgReader<T>::read(item);
            if (!read) return read.error();
            items.push_back(std::move(read).value());
        }
        return items;
    }
};

// ---------------------------------------------------------------- objects into structs

// One field of an object read into a struct: field("width", &Size::width).
template <typename Struct, typename Field>
struct ObjectField {
    std::string_view key;
    Field Struct::*member;
};

template <typename Struct, typename Field>
constexpr ObjectField<Struct, Field> field(std::string_view key, Field Struct::*member) {
    return {key, member};
}

namespace detail {

Error missing_field(std::string_view key);
Error invalid_field(std::string_view key, const Error& reason);

template <typename Struct, typename Field>
bool read_field(const nlohmann::json& object, const ObjectField<Struct, Field>& field, Struct& into,
                std::optional<Error>& failure) {
    const auto found = object.find(field.key);
    if (found == object.end()) {
        if constexpr (is_optional<Field>) return true;
        failure = missing_field(field.key);
        return false;
    }
    auto value = ArgReader<Field>::read(*found);
    if (!value) {
        failure = invalid_field(field.key, value.error());
        return false;
    }
    into.*field.member = std::move(value).value();
    return true;
}

}  // namespace detail

// Reads a JSON object into a Struct, field by field, each with its type's ArgReader; keys the
// fields do not name are ignored. Reasons: "invalid type: <value>, expected <expected>" for a
// value that is not an object, "missing field `key`" unless the field is a std::optional, and
// "field `key`: <the field reader's reason>".
template <typename Struct, typename... Fields>
Result<Struct> read_object(const nlohmann::json& value, std::string_view expected,
                           const ObjectField<Struct, Fields>&... fields) {
    if (!value.is_object()) return type_error(value, expected);
    Struct result{};
    std::optional<Error> failure;
    if (!(detail::read_field(value, fields, result, failure) && ...)) return *failure;
    return result;
}

}  // namespace webshell
