// The file-system plugin's watches on GIO's real file monitors: changes made on disk reach the
// page's channel as messages, and an ended watch reports nothing more.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "../fs_test_tree.hpp"
#include "main_loop_pump.hpp"
#include "webshell/plugins.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::default_fs_scope;
using webshell::testing::FakePluginHost;
using webshell::testing::FsTestTree;
using webshell::testing::make_call;
using webshell::testing::pump_until;

// An upper limit for each wait, reached only on failure, since pumping stops as soon as the
// condition holds.
constexpr std::chrono::seconds kPumpLimit{10};

struct WatchFixture {
    WatchFixture() {
        // The host is configured for the tree before the plugin is set up with it.
        tree.configure(host);
        EXPECT_TRUE(plugin->setup(host, nullptr));
    }

    ReplyValue call(const std::string& command, json body) {
        auto recorded = make_call("plugin:fs|" + command, std::move(body), default_fs_scope());
        EXPECT_TRUE(plugin->handle(command, std::move(recorded.call)));
        // An answer may arrive only after handle has returned, so the main loop is run until it is
        // recorded.
        EXPECT_TRUE(pump_until(host, [&] { return recorded.answer->has_value(); }, kPumpLimit)) << command;
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    // Returns the id of the watch, which "unwatch" later takes as its rid.
    json watch(const std::vector<std::string>& paths, ChannelId channel) {
        const ReplyValue answer =
            call("watch", {{"paths", paths}, {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }

    [[nodiscard]] bool received(ChannelId channel, const json& message) const {
        // Searches everything sent so far for an exact match. Extra messages do no harm, but a
        // repeat of an earlier message would be found at once, so each step of a test needs a
        // message of its own.
        return std::ranges::find(host.sent, std::pair{channel, message}) != host.sent.end();
    }

    // Waits until the channel has received the change.
    void expect(ChannelId channel, const char* kind, const std::vector<std::string>& paths) {
        const json message{{"kind", kind}, {"paths", paths}};
        EXPECT_TRUE(pump_until(host, [&] { return received(channel, message); }, kPumpLimit))
            << message.dump() << " never arrived; received: " << json(host.sent).dump();
    }

    // Members are destroyed in reverse order: the plugin goes first, while the host and the tree
    // it works with still exist.
    FsTestTree tree;
    FakePluginHost host;
    std::unique_ptr<Plugin> plugin = plugins::fs();
};

TEST(FsWatchDesktop, ChangesOnDiskReachTheChannel) {
    WatchFixture fs;
    const auto at = [&](const std::string& relative) { return fs.tree.path(relative); };
    // Each watch has its own channel number, which shows which watch a message came from.
    const json folder_watch = fs.watch({at("res")}, 7);
    fs.watch({at("videos/clip.mp4")}, 8);

    // Each step waits for its message before the next change, because later steps build on the
    // files of earlier ones.
    fs.tree.write("res/new.txt", "one");
    fs.expect(7, "create", {at("res/new.txt")});
    fs.tree.write("res/new.txt", "two");
    fs.expect(7, "modify", {at("res/new.txt")});
    std::filesystem::rename(at("res/new.txt"), at("res/renamed.txt"));
    fs.expect(7, "rename", {at("res/new.txt"), at("res/renamed.txt")});
    // The target lies outside the watched folder, so the move is reported as a removal with the
    // old path alone.
    std::filesystem::rename(at("res/renamed.txt"), at("outside/moved.txt"));
    fs.expect(7, "remove", {at("res/renamed.txt")});
    std::filesystem::remove(at("res/a.txt"));
    fs.expect(7, "remove", {at("res/a.txt")});
    // This watch is on a single file instead of a folder.
    fs.tree.write("videos/clip.mp4", "changed");
    fs.expect(8, "modify", {at("videos/clip.mp4")});

    ASSERT_TRUE(fs.call("unwatch", {{"rid", folder_watch}}).ok);
    // Lets tasks still queued on the host run before the next change is made.
    fs.host.run_main_tasks();
    // A second watch of the folder sees the next change; by then the ended one would have too.
    fs.watch({at("res")}, 9);
    fs.tree.write("res/after.txt", "x");
    fs.expect(9, "create", {at("res/after.txt")});
    // Checked only after channel 9 has the message; right after the write, its absence on channel
    // 7 would prove nothing.
    EXPECT_FALSE(fs.received(7, {{"kind", "create"}, {"paths", {at("res/after.txt")}}}));
}

}  // namespace
