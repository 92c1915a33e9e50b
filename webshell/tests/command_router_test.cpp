/*
 * Sends calls through a CommandRouter and checks the answer each one gets. The fixture joins a
 * small plugin, a set of grants and a handler for the program's own commands; its route method
 * runs one call and catches the reply. The expected messages show the order of the decisions:
 * permission comes first, then the plugin is looked up, then the plugin is asked for the command.
 * Further tests cover the splitting of command names, the plugin list and the rule that a call is
 * answered once.
 */
#include "core/command_router.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace webshell;

// A plugin that knows one command, "ping", and records what it received.
class EchoPlugin final : public Plugin {
public:
    explicit EchoPlugin(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    Result<void> setup(PluginHost&, const json*) override { return {}; }
    bool handle(std::string_view command, Invoke call) override {
        // False tells the router that the command is unknown, which becomes "Command
        // plugin:echo|unknown not found". The recorded fields are left alone in that case.
        if (command != "ping") return false;
        // The grants may be unset, which is recorded as zero.
        received_grants = call.grants ? call.grants->size() : 0;
        received_scope = call.global_scope;
        call.reply.resolve("pong from " + name_);
        return true;
    }
    std::size_t received_grants = 0;
    std::optional<acl::Scope> received_scope;

private:
    std::string name_;
};

// Matches the window "main" only. With the context left empty it admits local calls, while the
// same command from a remote origin is refused.
acl::Grant main_window_grant() {
    return acl::Grant{.context = {}, .windows = {acl::Pattern("main")}, .webviews = {}, .scope_id = {}};
}

struct Fixture {
    Fixture() {
        auto echo = std::make_unique<EchoPlugin>("echo");
        // The pointer is taken before the list becomes the owner; afterwards it is the only way
        // for the tests to see what the plugin recorded.
        plugin = echo.get();
        plugins.add(std::move(echo));
        acl::ResolvedCapabilities resolved;
        // Two equal grants, so a test can tell that the plugin receives both and not just the
        // first match.
        resolved.allowed_commands["plugin:echo|ping"] = {main_window_grant(), main_window_grant()};
        // This grant and the next one let calls past the permission check that then fail later:
        // one at the plugin, which does not know the command, the other at the lookup of the
        // plugin.
        resolved.allowed_commands["plugin:echo|unknown"] = {main_window_grant()};
        resolved.allowed_commands["plugin:missing|ping"] = {main_window_grant()};
        // Global scopes are stored by plugin name, not by command.
        resolved.global_scopes["echo"] = acl::Scope{{json{{"url", "https://*"}}}, {}};
        authority = acl::RuntimeAuthority({}, std::move(resolved));
    }

    ReplyValue route(std::string command, acl::CallOrigin origin = acl::CallOrigin::local(),
                     std::string window = "main") {
        // The reply writes into this local by reference, so the answer has to arrive before the
        // function returns.
        std::optional<ReplyValue> answer;
        CommandRouter router(plugins,
                             [&](Invoke call) {
                                 // False for any other name makes the router answer "Command nope
                                 // not found".
                                 if (call.command != "hello") return false;
                                 call.reply.resolve("hi");
                                 return true;
                             },
                             authority);
        router.route(Invoke{.command = std::move(command),
                            .body = json::object(),
                            .window_label = std::move(window),
                            .webview_label = "main",
                            .origin = std::move(origin),
                            .headers = {},
                            .reply = Reply([&](ReplyValue value) { answer = std::move(value); }),
                            .grants = {},
                            .global_scope = {}});
        EXPECT_TRUE(answer.has_value());
        // Gives a failed answer when none came, so the caller can go on comparing instead of
        // reading an empty optional.
        return answer.value_or(ReplyValue{false, "no answer"});
    }

    PluginList plugins;
    EchoPlugin* plugin = nullptr;
    acl::RuntimeAuthority authority;
};

TEST(CommandRouter, AnswersEveryKindOfCall) {
    struct Case {
        std::string command;
        acl::CallOrigin origin;
        std::string window;
        bool ok;
        json value;
    };
    // "PING" shows that names are matched by case. "plugin:" is refused by permission rather than
    // as a missing plugin, since the check comes before the lookup. For the same reason a remote
    // caller gets the same refusal for "nope" as for "hello" and cannot tell which one exists.
    const std::vector<Case> cases = {
        {"hello", acl::CallOrigin::local(), "main", true, "hi"},
        {"nope", acl::CallOrigin::local(), "main", false, "Command nope not found"},
        {"plugin:echo|ping", acl::CallOrigin::local(), "main", true, "pong from echo"},
        {"plugin:echo|PING", acl::CallOrigin::local(), "main", false, "Command plugin:echo|PING not allowed by ACL"},
        {"plugin:echo|ping", acl::CallOrigin::remote("https://example.org/"), "main", false,
         "Command plugin:echo|ping not allowed by ACL"},
        {"plugin:echo|ping", acl::CallOrigin::local(), "other", false, "Command plugin:echo|ping not allowed by ACL"},
        {"plugin:echo|unknown", acl::CallOrigin::local(), "main", false, "Command plugin:echo|unknown not found"},
        {"plugin:missing|ping", acl::CallOrigin::local(), "main", false, "plugin missing not found"},
        {"plugin:", acl::CallOrigin::local(), "main", false, "Command plugin: not allowed by ACL"},
        // The channel fetch needs no grant (the fixture has no channel plugin to answer it), but
        // a remote caller gets neither it nor the program's own commands.
        {"plugin:__channel__|fetch", acl::CallOrigin::local(), "main", false, "plugin __channel__ not found"},
        {"plugin:__channel__|fetch", acl::CallOrigin::remote(""), "main", false,
         "Command plugin:__channel__|fetch not allowed by ACL"},
        {"hello", acl::CallOrigin::remote("https://example.org/"), "main", false, "Command hello not allowed by ACL"},
        {"nope", acl::CallOrigin::remote(""), "main", false, "Command nope not allowed by ACL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " from " + c.window);
        // A new fixture for each row keeps what the plugin recorded from carrying over.
        Fixture fixture;
        const auto answer = fixture.route(c.command, c.origin, c.window);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.value, c.value);
    }
}

TEST(CommandRouter, PluginReceivesItsGrantsAndGlobalScope) {
    Fixture fixture;
    fixture.route("plugin:echo|ping");
    EXPECT_EQ(fixture.plugin->received_grants, 2u);
    ASSERT_TRUE(fixture.plugin->received_scope);
    EXPECT_EQ(fixture.plugin->received_scope->allow.front(), json({{"url", "https://*"}}));
}

TEST(SplitPluginCommand, TakesPluginUpToFirstBarAndCommandUpToNext) {
    // Without the "plugin:" prefix there is nothing to split, and the result is empty.
    EXPECT_FALSE(split_plugin_command("greet"));
    const auto name = split_plugin_command("plugin:fs|read|extra");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->plugin, "fs");
    EXPECT_EQ(name->command, "read");
}

TEST(PluginList, ReplacesSameNameAndMovesItToTheEnd) {
    PluginList list;
    list.add(std::make_unique<EchoPlugin>("a"));
    list.add(std::make_unique<EchoPlugin>("b"));
    auto replacement = std::make_unique<EchoPlugin>("a");
    // Both plugins are called "a", so only the address can show which one the list kept. It is
    // read before the move empties the unique_ptr.
    const Plugin* newest = replacement.get();
    list.add(std::move(replacement));
    EXPECT_EQ(list.names(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(list.find("a"), newest);
}

}  // namespace

namespace {

TEST(Reply, AnswersOnceAndSettlesACallDroppedWithoutAnswer) {
    std::vector<webshell::ReplyValue> answers;
    {
        const webshell::Reply reply([&](webshell::ReplyValue value) { answers.push_back(std::move(value)); });
        // Copies share one answer: after the copy resolves, the rejection through the first reply
        // is ignored, and the end of the scope adds nothing.
        const webshell::Reply copy = reply;
        copy.resolve(1);
        reply.reject("too late");
    }
    {
        // Goes out of scope unanswered, which settles the call with an error. This is the second
        // and last entry, so a page is not left waiting for a dropped call.
        const webshell::Reply dropped([&](webshell::ReplyValue value) { answers.push_back(std::move(value)); });
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].value, 1);
    EXPECT_FALSE(answers[1].ok);
    EXPECT_EQ(answers[1].value, "the command ended without an answer");
}

}  // namespace
