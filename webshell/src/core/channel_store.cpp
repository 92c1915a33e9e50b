/*
 * Holds channel messages until the page fetches them. `push` files a message under its channel and
 * the next index, and the "fetch" command takes it out again by the same pair. One lock guards
 * both the counters and the waiting messages.
 */
#include "core/channel_store.hpp"

#include "core/command_router.hpp"

namespace webshell {

std::uint64_t ChannelStore::push(ChannelId channel, nlohmann::json message) {
    std::scoped_lock guard(lock_);
    // A new channel's counter starts at 0. Taking a message does not lower it, so an index is not
    // handed out twice.
    const std::uint64_t index = next_index_[channel]++;
    pending_.emplace(std::make_pair(channel, index), std::move(message));
    return index;
}

std::optional<nlohmann::json> ChannelStore::take(ChannelId channel, std::uint64_t index) {
    std::scoped_lock guard(lock_);
    // Extracting the node removes the message and lets it be moved out without a copy; a second
    // take of the same pair finds nothing.
    auto node = pending_.extract({channel, index});
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

namespace {

// A message's channel or index: an unsigned integer, or nothing for any other value.
struct MessageNumber {
    std::optional<std::uint64_t> value;
};

}  // namespace

// Reading never fails, so a wrong type reaches `fetch`, which answers with its own message. The
// specialization must come before the first use of arg<MessageNumber>.
template <>
struct ArgReader<MessageNumber> {
    static Result<MessageNumber> read(const nlohmann::json& value) {
        if (!value.is_number_unsigned()) return MessageNumber{};
        return MessageNumber{value.get<std::uint64_t>()};
    }
};

namespace {

class ChannelFetchCommands final : public CommandPlugin<ChannelFetchCommands> {
public:
    static std::span<const Command<ChannelFetchCommands>> command_table() {
        // Static, so the span returned stays valid after the call.
        static constexpr Command<ChannelFetchCommands> table[] = {{"fetch", &ChannelFetchCommands::fetch}};
        return table;
    }

    explicit ChannelFetchCommands(ChannelStore& store) : store_(store) {}

    std::string_view name() const override { return kChannelPluginName; }
    Result<void> setup(PluginHost&, const nlohmann::json*) override { return {}; }

private:
    // {channel, index}: the stored message, handed over once.
    Result<nlohmann::json> fetch(const Invoke& call) {
        auto channel = arg<MessageNumber>(call, "channel");
        if (!channel) return channel.error();
        auto index = arg<MessageNumber>(call, "index");
        if (!index) return index.error();
        if (!channel->value || !index->value) {
            return make_error("the channel and index of a channel message must be unsigned integers");
        }
        const auto id = *channel->value;
        const auto position = *index->value;
        // Checked before the cast below, which could otherwise turn an oversized id into that of
        // another channel.
        if (id > std::numeric_limits<ChannelId>::max()) return make_error("unknown channel " + std::to_string(id));
        auto message = store_.take(static_cast<ChannelId>(id), position);
        if (!message) {
            return make_error("no message " + std::to_string(position) + " on channel " + std::to_string(id));
        }
        return std::move(*message);
    }

    // Only a reference is kept, so the store must outlive the plugin.
    ChannelStore& store_;
};

}  // namespace

std::unique_ptr<Plugin> channel_fetch_commands(ChannelStore& store) {
    return std::make_unique<ChannelFetchCommands>(store);
}

}  // namespace webshell
