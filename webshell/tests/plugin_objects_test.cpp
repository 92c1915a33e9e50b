/*
 * Checks how two plugins behave at their edges: a command group that has a name but accepts no
 * command, and the file system plugin's handling of its settings.
 */
#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"
#include "fs/fs_plugin.hpp"
#include "webshell/plugins.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;

TEST(EmptyCommandGroup, HasItsNameAndNoCommand) {
    const auto group = plugins::empty_command_group("window");
    EXPECT_EQ(group->name(), "window");
    auto recorded = make_call("plugin:window|title", json::object());
    EXPECT_FALSE(group->handle("title", std::move(recorded.call)));
}

TEST(FileSystemPlugin, SetsUpWithoutSettingsAndRefusesOtherShapes) {
    FakePluginHost host;
    const auto plugin = plugins::make_file_system(nullptr);
    EXPECT_EQ(plugin->name(), "fs");
    EXPECT_TRUE(plugin->setup(host, nullptr));
    const json settings = json::object();
    // Settings without entries are as good as none at all.
    EXPECT_TRUE(plugin->setup(host, &settings));
    const json wrong = 5;
    const auto refused = plugin->setup(host, &wrong);
    // Fatal on purpose, since the next line reads the error, which exists only if setup refused.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the fs settings must be an object, not integer `5`");
}

}  // namespace
