/*
 * Runs a small plugin whose commands come from a table of names and member functions. The calls
 * are handed straight to handle, without a router, and cover a command answered from its return
 * value, one that keeps its call and answers later, and names that are not in the table.
 */
#include "webshell/command_table.hpp"

#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"
#include "webshell/plugin.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::make_call;

// Answers "double" at once, keeps "later" calls until `finish`.
class Demo final : public CommandPlugin<Demo> {
public:
    static std::span<const Command<Demo>> command_table() {
        // The table is static because the returned span only points at it. The rows have two
        // shapes: twice returns a result that becomes the answer, while later takes over the call
        // and has to answer it itself.
        static constexpr Command<Demo> table[] = {
            {"double", &Demo::twice},
            {"later", &Demo::later},
        };
        return table;
    }

    std::string_view name() const override { return "demo"; }
    Result<void> setup(PluginHost&, const json*) override { return {}; }

    void finish() {
        // Answers go out before the calls are destroyed; a reply dropped unanswered would settle
        // as an error instead.
        for (auto& call : kept_) call.reply.resolve("finished");
        kept_.clear();
    }

private:
    Result<json> twice(const Invoke& call) {
        auto number = arg<std::int32_t>(call, "number");
        // The error returned here becomes the rejection, with the message of the argument reader
        // unchanged.
        if (!number) return number.error();
        return json(2 * *number);
    }

    void later(Invoke call) { kept_.push_back(std::move(call)); }

    std::vector<Invoke> kept_;
};

TEST(CommandPlugin, ListsAndRunsTheRowsOfItsTable) {
    Demo demo;
    EXPECT_EQ(demo.commands(), (std::vector<std::string_view>{"double", "later"}));

    auto answered = make_call("plugin:demo|double", {{"number", 21}});
    EXPECT_TRUE(demo.handle("double", std::move(answered.call)));
    ASSERT_TRUE(answered.answer->has_value());
    EXPECT_TRUE((*answered.answer)->ok);
    EXPECT_EQ((*answered.answer)->value, 42);

    auto refused = make_call("plugin:demo|double", {{"number", "21"}});
    // True means that the command was found, not that it succeeded; the refusal travels in the
    // answer.
    EXPECT_TRUE(demo.handle("double", std::move(refused.call)));
    ASSERT_TRUE(refused.answer->has_value());
    EXPECT_FALSE((*refused.answer)->ok);
    EXPECT_EQ((*refused.answer)->value,
              "invalid args `number` for command `double`: invalid type: string \"21\", expected i32");

    auto kept = make_call("plugin:demo|later", json::object());
    EXPECT_TRUE(demo.handle("later", std::move(kept.call)));
    // No answer yet, as the call now lives in the plugin. The recorded answer is held apart from
    // the call and can still be read after the move.
    EXPECT_FALSE(kept.answer->has_value());
    demo.finish();
    ASSERT_TRUE(kept.answer->has_value());
    EXPECT_EQ((*kept.answer)->value, "finished");

    // Names must match exactly, including case and spaces. A refused name also leaves the call
    // unanswered.
    for (const char* other : {"Double", "double ", "", "nope"}) {
        auto unknown = make_call(std::string("plugin:demo|") + other, json::object());
        EXPECT_FALSE(demo.handle(other, std::move(unknown.call))) << other;
        EXPECT_FALSE(unknown.answer->has_value()) << other;
    }
}

}  // namespace
