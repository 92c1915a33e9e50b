/*
 * Reads typed arguments out of a command's call and words the errors for those that do not fit. An
 * argument is found by key in the JSON body, then an ArgReader converts it; the reader's error
 * names only the type, and invalid_arg adds the key and command around it. Channels and byte
 * buffers travel as tagged strings holding a number, which for bytes is an index into the call's
 * attachments. Several results borrow from the call and must not outlive it.
 */
#include "webshell/args.hpp"

#include <charconv>
#include <cmath>

#include "core/command_router.hpp"

namespace webshell {
namespace {

// Shortest text that reads back as the same double, always with a decimal point.
std::string float_text(double value) {
    // NaN and the infinities are handled first because they have no digits to which a decimal
    // point could be added.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, ec] = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::fixed);
    std::string text(buffer, ec == std::errc{} ? end : buffer);
    // to_chars writes 3.0 as "3"; the added ".0" lets the error text tell it from the integer 3.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

Error invalid_args(const Invoke& call, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command_name(call)).append("`: ").append(reason);
    return make_error(std::move(text));
}

// The number of a tagged string such as "__CHANNEL__:12": nothing for any other value.
template <typename Number>
std::optional<Number> tagged_number(const nlohmann::json& value, std::string_view prefix) {
    if (!value.is_string()) return std::nullopt;
    const std::string_view text = value.get_ref<const std::string&>();
    if (!text.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = text.substr(prefix.size());
    Number number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole rest must be one number that fits the type: from_chars stops early at the 'x' of
    // "12x", and reports a number too large through `ec`.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

}  // namespace

std::optional<ChannelId> parse_channel(const nlohmann::json& value) {
    return tagged_number<ChannelId>(value, "__CHANNEL__:");
}

// For a plugin's command this is the command part alone; any other command keeps its full text.
std::string command_name(const Invoke& call) {
    if (auto name = split_plugin_command(call.command)) return name->command;
    return call.command;
}

std::string json_kind_description(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null: return "null";
        case Type::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Type::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        // Kept apart from signed integers so that values above the signed 64-bit maximum print
        // correctly.
        case Type::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Type::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
        // The replace handler matters because dump() throws on invalid UTF-8 by default, which
        // would turn an error message into an exception.
        case Type::string: return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case Type::array: return "sequence";
        case Type::object: return "map";
        case Type::binary: return "byte array";
        case Type::discarded: break;
    }
    return "unit value";
}

Error type_error(const nlohmann::json& value, std::string_view expected) {
    return make_error("invalid type: " + json_kind_description(value) + ", expected " + std::string(expected));
}

Error value_error(const nlohmann::json& value, std::string_view expected) {
    return make_error("invalid value: " + json_kind_description(value) + ", expected " + std::string(expected));
}

namespace detail {

// There are three outcomes: an error for a bytes payload, a null pointer when the body is no
// object or lacks the key, and otherwise a pointer into the call's body. A key present with the
// JSON value null gives a real pointer, so callers can tell it from a missing key.
Result<const nlohmann::json*> find_arg(const Invoke& call, std::string_view key) {
    const auto* body = std::get_if<nlohmann::json>(&call.body);
    if (body == nullptr) {
        const std::string command = command_name(call);
        return invalid_args(call, key,
                            "command " + command + " expected a value for key " + std::string(key) +
                                " but the IPC call used a bytes payload");
    }
    if (!body->is_object()) return nullptr;
    const auto found = body->find(key);
    return found == body->end() ? nullptr : &*found;
}

Error missing_arg(const Invoke& call, std::string_view key) {
    return invalid_args(call, key, "command " + command_name(call) + " missing required key " + std::string(key));
}

Error invalid_arg(const Invoke& call, std::string_view key, const Error& reason) {
    return invalid_args(call, key, reason.message);
}

// Reports whether the value is an integer and whether it lies in the target type's range, and
// leaves the wording of errors to the caller. For a range of -128 to 127, 200 is an integer that
// does not fit, and -5 fits. The unsigned branch checks only `max`, so `min` must not be above 0.
IntegerValue integer_value(const nlohmann::json& value, std::int64_t min, std::uint64_t max) {
    IntegerValue integer;
    // Tested first because is_number_integer() is also true for unsigned values.
    if (value.is_number_unsigned()) {
        integer.is_integer = true;
        integer.unsigned_value = value.get<std::uint64_t>();
        integer.fits = integer.unsigned_value <= max;
        integer.signed_value = static_cast<std::int64_t>(integer.unsigned_value);
    } else if (value.is_number_integer()) {
        integer.is_integer = true;
        integer.signed_value = value.get<std::int64_t>();
        integer.fits = integer.signed_value >= min &&
                       (integer.signed_value < 0 || static_cast<std::uint64_t>(integer.signed_value) <= max);
        integer.unsigned_value = static_cast<std::uint64_t>(integer.signed_value);
    }
    return integer;
}

Error missing_field(std::string_view key) { return make_error("missing field `" + std::string(key) + "`"); }

Error invalid_field(std::string_view key, const Error& reason) {
    return make_error("field `" + std::string(key) + "`: " + reason.message);
}

}  // namespace detail

// The span points into the call's body and is valid only as long as the call is.
Result<std::span<const std::uint8_t>> bytes_body(const Invoke& call) {
    if (const auto* bytes = std::get_if<Bytes>(&call.body)) return std::span<const std::uint8_t>(*bytes);
    const std::string command = command_name(call);
    return make_error("invalid args for command `" + command + "`: command " + command +
                      " expected a bytes payload but the IPC call used a JSON value");
}

Result<std::span<const std::uint8_t>> bytes_arg(const Invoke& call, std::string_view key) {
    auto found = detail::find_arg(call, key);
    if (!found) return found.error();
    if (*found == nullptr) return detail::missing_arg(call, key);
    const auto index = tagged_number<std::size_t>(**found, "__BYTES__:");
    // The index comes from the page, so it is checked against the attachments before use: with two
    // attachments, "__BYTES__:1" is the last that works.
    if (!index || *index >= call.attachments.size()) {
        return detail::invalid_arg(call, key, type_error(**found, "bytes (an ArrayBuffer or a typed array)"));
    }
    return std::span<const std::uint8_t>(call.attachments[*index]);
}

Result<std::string> ArgReader<std::string>::read(const nlohmann::json& value) {
    if (!value.is_string()) return type_error(value, "a string");
    return value.get<std::string>();
}

Result<std::string_view> ArgReader<std::string_view>::read(const nlohmann::json& value) {
    if (!value.is_string()) return type_error(value, "a borrowed string");
    // Borrows the string inside `value`, so the JSON must outlive the view; the std::string reader
    // copies instead.
    return std::string_view(value.get_ref<const std::string&>());
}

Result<bool> ArgReader<bool>::read(const nlohmann::json& value) {
    if (!value.is_boolean()) return type_error(value, "a boolean");
    return value.get<bool>();
}

Result<double> ArgReader<double>::read(const nlohmann::json& value) {
    // Integers pass too and are converted, so a page may send 1 where 1.0 is meant.
    if (!value.is_number()) return type_error(value, "f64");
    return value.get<double>();
}

Result<nlohmann::json> ArgReader<nlohmann::json>::read(const nlohmann::json& value) { return value; }

Result<Channel> ArgReader<Channel>::read(const nlohmann::json& value) {
    if (auto channel = parse_channel(value)) return Channel{*channel};
    return type_error(value, "a channel (\"__CHANNEL__:<id>\")");
}

Result<BaseDirectory> ArgReader<BaseDirectory>::read(const nlohmann::json& value) {
    if (!value.is_number_integer()) return type_error(value, "a base directory number");
    // Numbers too large for a long long are as unknown as any other number out of range.
    const bool representable = !value.is_number_unsigned() || value.get<std::uint64_t>() < 1000;
    if (auto directory = representable ? base_directory_from_number(value.get<long long>()) : std::nullopt) {
        return *directory;
    }
    // The range in this text is written out by hand and has to follow the number of directories.
    return make_error("unknown base directory " + value.dump() + ", expected 1 to 23");
}

}  // namespace webshell
