/*
 * Tests of the global-shortcut plugin against a fake key grabber and a fake host, so no real key
 * is ever grabbed. A test builds a Fixture, sends commands through the plugin's handle() and then
 * looks at what was grabbed, what the host sent to page channels and which native events arrived.
 * Key presses enter through the listener that the plugin gives to the grabber, so the plugin must
 * be set up before a press is simulated. Grabs are compared in the form describe() gives, such as
 * "Control+R", while messages and native events carry the spelling used at registration.
 */
#include "global_shortcut/global_shortcut.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using namespace webshell::plugins;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;

// Grabs that always succeed unless another program is said to hold the combination.
struct GrabberState {
    // An entry spelled "Ctrl+R" would not match, because grab() compares with describe(), which
    // gives "Control+R" for that key.
    std::vector<std::string> held_elsewhere;  // descriptions, e.g. "F5"
    std::vector<std::string> grabbed;         // descriptions, in grab order
    // Stays default-constructed until listen() is called; Fixture::press() calls it without a
    // check.
    KeyGrabber::Listener listener;
};

// Refers to the state instead of owning it: the plugin takes the grabber over by unique_ptr, while
// the test still has to read what was grabbed. The state must therefore outlive the plugin.
class FakeGrabber final : public KeyGrabber {
public:
    explicit FakeGrabber(GrabberState& state) : state_(state) {}
    Result<void> grab(const Accelerator& key) override {
        // Checked before anything is recorded, so a refused key leaves no entry in `grabbed`.
        if (std::ranges::count(state_.held_elsewhere, describe(key)) > 0) return already_registered_error(key);
        state_.grabbed.push_back(describe(key));
        return {};
    }
    // Removes entries equal to the key's description and does nothing if there are none.
    void ungrab(const Accelerator& key) override { std::erase(state_.grabbed, describe(key)); }
    void listen(Listener listener) override { state_.listener = std::move(listener); }

private:
    GrabberState& state_;
};

// The handler captures `this`, so a fixture has to stay at the address where it was built.
struct Fixture {
    explicit Fixture(GlobalShortcutOptions options = {}) {
        // Replaces whatever handler the caller's options had, which is why tests can pass an empty
        // one.
        options.handler = [this](const std::string& shortcut, bool pressed) {
            native_events.emplace_back(shortcut, pressed);
        };
        plugin = make_global_shortcut(std::move(options), std::make_unique<FakeGrabber>(grabber));
        // Kept rather than asserted, because one test expects the setup to fail.
        setup_result = plugin->setup(host, nullptr);
    }

    // Sends a call, runs the main-thread work it queued and returns the answer.
    ReplyValue call(const std::string& command, json body) {
        auto recorded = make_call("plugin:global-shortcut|" + command, std::move(body));
        EXPECT_TRUE(plugin->handle(command, std::move(recorded.call)));
        // Runs before the answer is read, so a command that answers from a queued task passes here
        // too.
        host.run_main_tasks();
        EXPECT_TRUE(recorded.answer->has_value());
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    ReplyValue register_keys(json shortcuts, const std::string& channel = "__CHANNEL__:7") {
        return call("register", {{"shortcuts", std::move(shortcuts)}, {"handler", channel}});
    }

    // An error answer holds a message string, which is not equal to true, so a failed query also
    // counts as not registered.
    bool is_registered(const std::string& shortcut) { return call("is_registered", {{"shortcut", shortcut}}).value == true; }

    // Goes straight to the listener and ignores `grabbed`, so a test can also report a key that
    // nobody registered. The shortcut must parse, as the result is dereferenced unchecked.
    void press(const std::string& shortcut, KeyState state) { grabber.listener(*parse_accelerator(shortcut), state); }

    // Declared before `plugin`: members are destroyed in reverse order, so the state and the host
    // are still alive while the plugin is destroyed.
    GrabberState grabber;
    FakePluginHost host;
    std::unique_ptr<Plugin> plugin;
    Result<void> setup_result;
    std::vector<std::pair<std::string, bool>> native_events;
};

// "Ctrl+R" and "CmdOrCtrl+R" both become "Control+R", so a duplicate is recognised by the parsed
// combination and not by its spelling.
TEST(GlobalShortcut, ReloadKeysRegisterOnceAndTheSecondSpellingOfCtrlRIsRefused) {
    Fixture fixture;
    EXPECT_EQ(fixture.register_keys({"F5"}).value, nullptr);
    EXPECT_EQ(fixture.register_keys({"Ctrl+R"}, "__CHANNEL__:8").value, nullptr);
    const auto third = fixture.register_keys({"CmdOrCtrl+R"}, "__CHANNEL__:9");
    EXPECT_FALSE(third.ok);
    EXPECT_EQ(third.value, "HotKey already registerd: Control+R");
    EXPECT_EQ(fixture.grabber.grabbed, (std::vector<std::string>{"F5", "Control+R"}));
    EXPECT_TRUE(fixture.is_registered("CmdOrCtrl+R"));
}

// Calls handle() directly, since Fixture::call() would run queued tasks and hide an answer that
// came late.
TEST(GlobalShortcut, GrabsAndAnswersOnTheCallingThreadBeforeHandleReturns) {
    Fixture fixture;
    auto recorded = make_call("plugin:global-shortcut|register", {{"shortcuts", {"F5"}}, {"handler", "__CHANNEL__:1"}});
    fixture.plugin->handle("register", std::move(recorded.call));
    ASSERT_TRUE(recorded.answer->has_value());
    EXPECT_TRUE((*recorded.answer)->ok);
    EXPECT_EQ(fixture.grabber.grabbed, std::vector<std::string>{"F5"});
    EXPECT_TRUE(fixture.host.main_tasks.empty()) << "handle runs on the main thread: nothing is queued for it";
}

// A failing list is not rolled back: F5, ahead of the refused key, stays registered, and F6,
// behind it, is not tried.
TEST(GlobalShortcut, KeyHeldByAnotherProgramStopsTheListThere) {
    Fixture fixture;
    fixture.grabber.held_elsewhere = {"Control+R"};
    const auto answer = fixture.register_keys({"F5", "Ctrl+R", "F6"});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "HotKey already registerd: Control+R");
    EXPECT_EQ(fixture.grabber.grabbed, std::vector<std::string>{"F5"});
    EXPECT_TRUE(fixture.is_registered("F5"));
    EXPECT_FALSE(fixture.is_registered("Ctrl+R"));
    EXPECT_FALSE(fixture.is_registered("F6"));
}

TEST(GlobalShortcut, ReportsOnePressAndOneReleaseOnThePagesChannel) {
    Fixture fixture;
    fixture.register_keys({"F5"}, "__CHANNEL__:7");
    fixture.register_keys({"Ctrl+R"}, "__CHANNEL__:8");
    fixture.press("F5", KeyState::Pressed);
    fixture.press("F5", KeyState::Pressed);  // auto-repeat while held
    fixture.press("F5", KeyState::Released);
    fixture.press("CmdOrCtrl+R", KeyState::Pressed);
    fixture.press("F9", KeyState::Pressed);  // not registered
    // The second press of F5 is missing because the key was already down. The ids follow the order
    // of registration across calls, and the last entry says "Ctrl+R" although the press was
    // written "CmdOrCtrl+R".
    const std::vector<std::pair<ChannelId, json>> expected = {
        {7, {{"shortcut", "F5"}, {"id", 1}, {"state", "Pressed"}}},
        {7, {{"shortcut", "F5"}, {"id", 1}, {"state", "Released"}}},
        {8, {{"shortcut", "Ctrl+R"}, {"id", 2}, {"state", "Pressed"}}},
    };
    EXPECT_EQ(fixture.host.sent, expected);
    const std::vector<std::pair<std::string, bool>> native = {{"F5", true}, {"F5", false}, {"Ctrl+R", true}};
    EXPECT_EQ(fixture.native_events, native);
}

TEST(GlobalShortcut, UnregisterReleasesTheGrab) {
    Fixture fixture;
    fixture.register_keys({"F5", "Ctrl+R", "Alt+X"});
    EXPECT_TRUE(fixture.call("unregister", {{"shortcuts", {"CmdOrCtrl+R"}}}).ok);
    EXPECT_EQ(fixture.grabber.grabbed, (std::vector<std::string>{"F5", "Alt+X"}));
    EXPECT_FALSE(fixture.is_registered("Ctrl+R"));
    // The fake still delivers this press after the ungrab, so the plugin itself has to drop it.
    fixture.press("Ctrl+R", KeyState::Pressed);
    EXPECT_TRUE(fixture.host.sent.empty());

    const auto again = fixture.call("unregister", {{"shortcuts", {"Ctrl+R"}}});
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value, "the shortcut `Ctrl+R` (Control+R) is not registered");

    EXPECT_TRUE(fixture.call("unregister_all", json::object()).ok);
    EXPECT_TRUE(fixture.grabber.grabbed.empty());
    // Would be refused as a duplicate if unregister_all had freed the grab but kept the plugin's
    // own entry.
    EXPECT_TRUE(fixture.register_keys({"F5"}).ok);
}

TEST(GlobalShortcut, RejectsBadArgumentsWithoutGrabbing) {
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {"register", {{"handler", "__CHANNEL__:1"}},
         "invalid args `shortcuts` for command `register`: command register missing required key shortcuts"},
        {"register", {{"shortcuts", "F5"}, {"handler", "__CHANNEL__:1"}},
         "invalid args `shortcuts` for command `register`: invalid type: string \"F5\", expected a sequence"},
        {"register_all", {{"shortcuts", {5}}, {"handler", "__CHANNEL__:1"}},
         "invalid args `shortcuts` for command `register_all`: invalid type: integer `5`, expected a string"},
        {"register", {{"shortcuts", {"F5", "Ctrl+Nope"}}, {"handler", "__CHANNEL__:1"}},
         "invalid shortcut `Ctrl+Nope`: unknown key `Nope`"},
        {"register", {{"shortcuts", {"F5"}}, {"handler", "7"}},
         "invalid args `handler` for command `register`: invalid type: string \"7\", expected a channel "
         "(\"__CHANNEL__:<id>\")"},
        {"register", {{"shortcuts", {"F5"}}},
         "invalid args `handler` for command `register`: command register missing required key handler"},
        {"is_registered", {{"shortcut", true}},
         "invalid args `shortcut` for command `is_registered`: invalid type: boolean `true`, expected a string"},
        {"unregister", {{"shortcuts", {""}}}, "invalid shortcut ``: it is empty"},
    };
    for (const auto& [command, body, message] : cases) {
        SCOPED_TRACE(body.dump());
        Fixture fixture;
        const auto answer = fixture.call(command, body);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, message);
        // Holds for the list "F5", "Ctrl+Nope" too: a key that does not parse is found before the
        // first grab, unlike a key held elsewhere, which stops the list midway.
        EXPECT_TRUE(fixture.grabber.grabbed.empty());
    }
}

TEST(GlobalShortcut, ProgramShortcutsAreGrabbedAtSetUp) {
    Fixture fixture(GlobalShortcutOptions{.shortcuts = {"F1", "Shift+F2"}, .handler = {}});
    ASSERT_TRUE(fixture.setup_result);
    EXPECT_EQ(fixture.grabber.grabbed, (std::vector<std::string>{"F1", "Shift+F2"}));
    fixture.press("F1", KeyState::Pressed);
    // Shortcuts of the program have no page channel, so a press reaches the native handler alone.
    EXPECT_TRUE(fixture.host.sent.empty());
    EXPECT_EQ(fixture.native_events, (std::vector<std::pair<std::string, bool>>{{"F1", true}}));

    // The second F1 collides with the first, and the setup error puts its own prefix before the
    // usual message.
    Fixture broken(GlobalShortcutOptions{.shortcuts = {"F1", "F1"}, .handler = {}});
    ASSERT_FALSE(broken.setup_result);
    EXPECT_EQ(broken.setup_result.error().message,
              "registering the program's shortcuts: HotKey already registerd: F1");
}

// A false return goes with an unanswered call, so whoever called handle() can still answer it.
TEST(GlobalShortcut, LeavesUnknownCommandsToTheShell) {
    Fixture fixture;
    auto recorded = make_call("plugin:global-shortcut|nope", json::object());
    EXPECT_FALSE(fixture.plugin->handle("nope", std::move(recorded.call)));
    EXPECT_FALSE(recorded.answer->has_value());
}

}  // namespace
