// Messages on their way from plugins to a page's channels, kept until the page collects them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "webshell/plugin.hpp"

namespace webshell {

class ChannelStore {
public:
    // Stores the message and returns its index on the channel: 0, 1, 2, …
    std::uint64_t push(ChannelId channel, nlohmann::json message);
    // Removes and returns the message, or nothing when there is none under that index.
    std::optional<nlohmann::json> take(ChannelId channel, std::uint64_t index);

private:
    std::mutex lock_;
    std::map<ChannelId, std::uint64_t> next_index_;
    std::map<std::pair<ChannelId, std::uint64_t>, nlohmann::json> pending_;
};

// The shell's "__channel__" command group: "fetch" {channel, index} answers a stored message.
std::unique_ptr<Plugin> channel_fetch_commands(ChannelStore& store);

}  // namespace webshell
