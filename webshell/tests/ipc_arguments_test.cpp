// A call's JSON arguments as the bridge decodes them, and commands given deeply nested values.
#include <gtest/gtest.h>

#include "core/channel_store.hpp"
#include "core/ipc_message.hpp"
#include "fake_plugin_host.hpp"
#include "global_shortcut/global_shortcut.hpp"
#include "webshell/plugins.hpp"

namespace {

using nlohmann::json;
using namespace webshell;

// The innermost array is empty, so depth 2 gives "[[]]". Wrapped in an object, the text is one
// level deeper than the depth passed here.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const std::string kTooDeep = "invalid IPC payload: the arguments are nested more than 512 levels deep";

// The depth is measured on the raw text, since the unclosed run of 100,000 brackets is refused for
// its depth and not as bad JSON.
TEST(IpcArguments, NestingDeeperThanTheLimitIsRefusedBeforeParsing) {
    struct Case {
        std::string label;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"512 arrays", "{\"name\":" + nested_arrays(511) + "}", true},
        {"513 arrays", "{\"name\":" + nested_arrays(512) + "}", false},
        {"200,000 arrays", "{\"name\":" + nested_arrays(200000) + "}", false},
        {"objects count too", std::string(513, '{') + "}", false},
        {"unclosed, too deep", std::string(100000, '['), false},
        {"brackets inside strings do not count", "{\"name\":\"" + std::string(100000, '[') + "\"}", true},
        {"an escaped quote does not end the string",
         "{\"name\":\"\\\"" + std::string(1000, '{') + "\",\"n\":" + nested_arrays(100) + "}", true},
        {"an escaped backslash does", "{\"a\":\"\\\\\",\"b\":" + nested_arrays(600) + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto body = decode_ipc_body("json", c.text);
        if (c.accepted) {
            EXPECT_TRUE(body) << body.error().message;
        } else {
            ASSERT_FALSE(body);
            EXPECT_EQ(body.error().message, kTooDeep);
        }
    }
}

TEST(IpcArguments, LoneSurrogatesBecomeTheReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600, a valid pair
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("\uD800")", replacement},
        {R"("a\uD800b")", "a" + replacement + "b"},
        {R"("\udbff")", replacement},
        {R"("\uDC00")", replacement},
        {R"("\uDC00\uD800")", replacement + replacement},
        {R"("\uD800\uD800")", replacement + replacement},
        {R"("\uD800\u0041")", replacement + "A"},
        {R"("\uD800\n")", replacement + "\n"},
        {R"("\uD83D\uDE00")", grinning},
        {R"("\uD800\uD83D\uDE00\uDE00")", replacement + grinning + replacement},
        {R"("\\uD800")", "\\uD800"},
        {R"("\\\uD800")", "\\" + replacement},
        {R"("\u00e9")", "\xC3\xA9"},
    };
    for (const auto& [escaped, decoded] : cases) {
        SCOPED_TRACE(escaped);
        // The same literal serves as a value and as the key of a second member, so each case
        // covers both places.
        const auto body = decode_ipc_body("json", "{\"name\":" + escaped + "," + escaped + ":1}");
        ASSERT_TRUE(body) << body.error().message;
        const auto& value = std::get<json>(*body);
        EXPECT_EQ(value.at("name"), decoded);
        EXPECT_TRUE(value.contains(decoded)) << "keys are repaired the same way";
    }
    // Repair must not make bad syntax pass: a cut-off escape, an unclosed string and an escape
    // outside a string are still refused.
    for (const std::string broken : {R"({"name":"\uD8"})", R"({"name":"\uD800)", R"({"name":\uD800})"}) {
        SCOPED_TRACE(broken);
        const auto body = decode_ipc_body("json", broken);
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error().message, "invalid IPC payload: the arguments are not valid JSON");
    }
}

// Values nested far deeper than a page can send still get their type error: the commands read
// them in place and never copy them.
TEST(IpcArguments, CommandsReadDeepValuesWithoutCopyingThem) {
    const std::string deep = nested_arrays(100000);
    // Declared before the cases, so it is destroyed after the plugin that was made from it.
    ChannelStore store;
    struct Case {
        std::unique_ptr<Plugin> plugin;
        std::string command;
        std::string body;
        std::string error;
    };
    // A plain array, because the unique_ptr makes Case move-only and a vector's initializer list
    // would copy it.
    Case cases[] = {
        {plugins::path_commands(), "join", "{\"paths\":" + deep + "}",
         "invalid args `paths` for command `join`: invalid type: sequence, expected a string"},
        {plugins::path_commands(), "dirname", "{\"path\":" + deep + "}",
         "invalid args `path` for command `dirname`: invalid type: sequence, expected a borrowed string"},
        {channel_fetch_commands(store), "fetch", "{\"index\":0,\"channel\":" + deep + "}",
         "the channel and index of a channel message must be unsigned integers"},
        {plugins::make_global_shortcut({}, nullptr), "register", "{\"handler\":\"__CHANNEL__:1\",\"shortcuts\":" + deep + "}",
         "invalid args `shortcuts` for command `register`: invalid type: sequence, expected a string"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.command);
        // json::parse is called directly, so the limit of 512 levels in decode_ipc_body does not
        // apply and the command receives the full depth.
        auto recorded = webshell::testing::make_call("plugin:x|" + c.command, json::parse(c.body));
        EXPECT_TRUE(c.plugin->handle(c.command, std::move(recorded.call)));
        // Nothing waits here: the answer must be recorded by the time handle() returns.
        ASSERT_TRUE(recorded.answer->has_value());
        EXPECT_EQ((*recorded.answer)->value, c.error);
    }
}

}  // namespace
