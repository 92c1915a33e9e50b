/*
 * Reads a channel's id from a JSON string made of a fixed prefix and a decimal number, and gives
 * nothing for other values.
 */
#include <charconv>

#include "webshell/plugin.hpp"

namespace webshell {

std::optional<ChannelId> parse_channel(const nlohmann::json& value) {
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (!text.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = std::string_view(text).substr(prefix.size());
    ChannelId id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // Requiring `end` to reach the last character turns away "12x".
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

}  // namespace webshell
