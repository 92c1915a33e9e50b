/*
 * Tests event delivery at two levels. The first tests build an EventBus directly with a sink that
 * records or counts deliveries, so a listener's name, target, webview and channel can be compared
 * with what an emit produced. The later ones send the same operations as plugin commands through
 * FakePluginHost, whose own bus records the deliveries, and also check the answers and error
 * texts. In both, listeners are registered first, then an event is emitted, then the recorded
 * deliveries are read and cleared before the next step.
 */
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"
#include "webshell/events.hpp"
#include "webshell/plugins.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;

// The sink captures `this`, so a Recorder has to stay where it was built: a copy's bus would still
// append to the first object's vector. `delivered` is declared before `bus` and so outlives it.
struct Recorder {
    std::vector<EventBus::Delivery> delivered;
    EventBus bus{[this](EventBus::Delivery delivery) { delivered.push_back(std::move(delivery)); }};

    // The defaults describe an untargeted listener on channel 1 of the page "main". A refused
    // registration fails the test but does not stop it, and the caller then gets 0.
    EventId listen(std::string event, std::optional<std::string> target = std::nullopt,
                   std::string webview = "main", ChannelId channel = 1) {
        auto id = bus.listen({std::move(event), std::move(target), std::move(webview), channel});
        EXPECT_TRUE(id) << id.error().message;
        return id ? *id : 0;
    }

    // The listener ids the deliveries since the last call went to.
    std::set<json> take_ids() {
        // A set drops order and repeats, so these checks tell who was reached, not how often or in
        // which sequence.
        std::set<json> ids;
        for (const auto& delivery : delivered) ids.insert(delivery.message.at("id"));
        delivered.clear();
        return ids;
    }
};

TEST(EventNames, LettersDigitsAndFourMarksOnly) {
    // "--::" shows that a name needs no letter or digit at all.
    for (const std::string_view name : {"a", "Z9", "app:ready", "menu/item-1", "under_score", "--::"}) {
        EXPECT_TRUE(check_event_name(name)) << name;
    }
    const struct {
        std::string_view name;
        std::string error;
    } refused[] = {
        {"", "an event name cannot be empty"},
        {"a b", "the event name \"a b\" has a character other than letters, digits, '-', '/', ':' and '_'"},
        {"a.b", "the event name \"a.b\" has a character other than letters, digits, '-', '/', ':' and '_'"},
        {"é", "the event name \"é\" has a character other than letters, digits, '-', '/', ':' and '_'"},
        {"tab\t", "the event name \"tab\\t\" has a character other than letters, digits, '-', '/', ':' and '_'"},
        {std::string_view("a\0b", 3),
         "the event name \"a\\u0000b\" has a character other than letters, digits, '-', '/', ':' and '_'"},
        {"bad\xff", "the event name \"bad\xef\xbf\xbd\" has a character other than letters, digits, '-', '/', ':' and '_'"},
    };
    for (const auto& [name, error] : refused) {
        const auto checked = check_event_name(name);
        // ASSERT rather than EXPECT, since the next line reads the error, which exists only when
        // the check failed.
        ASSERT_FALSE(checked) << name;
        EXPECT_EQ(checked.error().message, error);
    }
    // Targets follow the same character rule as names, but the message says "target".
    EXPECT_EQ(check_event_target("").error().message, "an event target cannot be empty");
    EXPECT_EQ(check_event_target("main window").error().message,
              "the event target \"main window\" has a character other than letters, digits, '-', '/', ':' and '_'");
}

// Four listeners differ in name or target, and the table lists who each kind of send reaches. A
// listener without a target hears emit_to for whichever label is given.
TEST(EventBus, EmitReachesEveryListenerOfTheNameAndEmitToOnlyItsTargetAndAny) {
    Recorder r;
    const EventId any = r.listen("tick");
    const EventId main = r.listen("tick", "main");
    const EventId other = r.listen("tick", "other", "other");
    const EventId other_name = r.listen("tock");

    // With target "main" the set is {any, main}: `other` is bound to a different label and
    // `other_name` to a different event. A target nobody has still succeeds and reaches `any`.
    const struct {
        std::optional<std::string> target;  // nothing: emit
        std::set<json> reached;
    } cases[] = {
        {std::nullopt, {any, main, other}},
        {"main", {any, main}},
        {"other", {any, other}},
        {"nobody", {any}},
        {"mai", {any}},  // labels compare whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.value_or("(emit)"));
        // Both calls send the name "tick", so the target is the one thing that varies between the
        // cases.
        const auto sent = c.target ? r.bus.emit_to(*c.target, "tick", 1) : r.bus.emit("tick", 1);
        ASSERT_TRUE(sent);
        EXPECT_EQ(r.take_ids(), c.reached);
    }
    ASSERT_TRUE(r.bus.emit("tock", nullptr));
    EXPECT_EQ(r.take_ids(), std::set<json>{other_name});
    // An event without listeners is a success, not an error.
    ASSERT_TRUE(r.bus.emit("TICK", nullptr));
    EXPECT_TRUE(r.take_ids().empty()) << "names are case-sensitive";
}

// The webview "second" and channel 42 differ from the Recorder's defaults, so a delivery that fell
// back to those would be noticed.
TEST(EventBus, ADeliveryCarriesTheEventTheListenerIdAndThePayloadToTheListenersChannel) {
    Recorder r;
    const EventId id = r.listen("saved", std::nullopt, "second", 42);
    ASSERT_TRUE(r.bus.emit("saved", {{"file", "a.txt"}, {"sizes", {1, 2}}}));
    ASSERT_EQ(r.delivered.size(), 1u);
    const auto& delivery = r.delivered.front();
    EXPECT_EQ(delivery.webview, "second");
    EXPECT_EQ(delivery.channel, 42u);
    EXPECT_EQ(delivery.message, (json{{"event", "saved"}, {"id", id}, {"payload", {{"file", "a.txt"}, {"sizes", {1, 2}}}}}));
    // The delivery also carries a page value, which lets the receiver ask later whether the page
    // that listened is still the one under that label.
    EXPECT_TRUE(r.bus.is_current_page("second", delivery.page));
}

TEST(EventBus, InvalidNamesAndTargetsAreRefusedAndSendNothing) {
    Recorder r;
    // An untargeted listener on "ok" is present so that a send wrongly let through with the bad
    // target would show up in `delivered`.
    r.listen("ok");
    EXPECT_EQ(r.bus.emit("", 1).error().message, "an event name cannot be empty");
    EXPECT_EQ(r.bus.emit_to("", "ok", 1).error().message, "an event target cannot be empty");
    EXPECT_EQ(r.bus.emit_to("main", "o k", 1).error().message,
              "the event name \"o k\" has a character other than letters, digits, '-', '/', ':' and '_'");
    EXPECT_TRUE(r.delivered.empty());
    EXPECT_EQ(r.bus.listen({"no way", std::nullopt, "main", 1}).error().message,
              "the event name \"no way\" has a character other than letters, digits, '-', '/', ':' and '_'");
    EXPECT_EQ(r.bus.listen({"ok", "a?", "main", 1}).error().message,
              "the event target \"a?\" has a character other than letters, digits, '-', '/', ':' and '_'");
}

// unlisten returns nothing to check, so its effect is read from who the next emit reaches.
TEST(EventBus, UnlistenRemovesOnlyTheCallingPagesListenerAndIsHarmlessOtherwise) {
    Recorder r;
    const EventId first = r.listen("tick");
    const EventId second = r.listen("tick");
    const EventId elsewhere = r.listen("tick", std::nullopt, "other");
    EXPECT_NE(first, second);

    r.bus.unlisten("other", first);        // another page's id: nothing happens
    r.bus.unlisten("main", first, "tock");  // the id listens to another name: nothing happens
    r.bus.unlisten("main", 999);           // unknown
    ASSERT_TRUE(r.bus.emit("tick", 0));
    // All three listeners still answer after the three calls above, so the page label and, when
    // given, the event name must match as well as the id.
    EXPECT_EQ(r.take_ids(), (std::set<json>{first, second, elsewhere}));

    r.bus.unlisten("main", first, "tick");
    r.bus.unlisten("main", first);  // twice
    ASSERT_TRUE(r.bus.emit("tick", 0));
    EXPECT_EQ(r.take_ids(), (std::set<json>{second, elsewhere}));
    // `elsewhere` holds the highest id so far. The new id must exceed it even though `first` has
    // been freed, so a late unlisten with an old id cannot hit a newer listener.
    EXPECT_GT(r.listen("tick"), elsewhere) << "ids are never handed out again";
}

TEST(EventBus, APageThatGoesTakesItsListenersAndItsPendingDeliveriesWithIt) {
    Recorder r;
    r.listen("tick", std::nullopt, "main", 1);
    // Both pages use channel 1, so the webview label is what tells their deliveries apart.
    const EventId stays = r.listen("tick", std::nullopt, "other", 1);
    ASSERT_TRUE(r.bus.emit("tick", 0));
    // Copied before take_ids clears the vector: these stand for deliveries sent but not yet handed
    // to their page.
    const auto before = r.delivered;
    r.take_ids();

    r.bus.page_gone("main");  // reloaded: the new page numbers its channels from 1 again
    for (const auto& delivery : before) {
        // The delivery for "main" is now stale and the one for "other" is still current. Without
        // this check, an old message could land on channel 1 of the reloaded page.
        EXPECT_EQ(r.bus.is_current_page(delivery.webview, delivery.page), delivery.webview == "other")
            << delivery.webview;
    }
    ASSERT_TRUE(r.bus.emit("tick", 0));
    EXPECT_EQ(r.take_ids(), std::set<json>{stays});

    // The reloaded page can listen again under the same label and channel, and gets a listener of
    // its own.
    const EventId fresh = r.listen("tick", std::nullopt, "main", 1);
    ASSERT_TRUE(r.bus.emit("tick", 0));
    EXPECT_EQ(r.take_ids(), (std::set<json>{stays, fresh}));
}

TEST(EventBus, NativeCodeEmitsFromAnyThread) {
    // The sink may run on the emitting threads, so the counter has its own lock and the test does
    // not depend on the bus calling the sink one at a time.
    std::mutex lock;
    std::size_t count = 0;
    EventBus bus([&](EventBus::Delivery) {
        const std::scoped_lock guard(lock);
        ++count;
    });
    ASSERT_TRUE(bus.listen({"work", std::nullopt, "main", 1}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                EXPECT_TRUE(bus.emit("work", i));
                // No listener has the id 1000, so this removes nothing and just contends with the
                // emits.
                bus.unlisten("main", 1000);  // takes the same lock
            }
        });
    }
    // After the joins no thread touches `count`, so it is read without the lock. Four threads with
    // 250 emits each and one listener give 1000.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(count, 1000u);
}

// ---- the commands ---------------------------------------------------------------------------

struct Commands {
    // The member initialisers have already run here, so both the host and the plugin exist when
    // setup connects them.
    Commands() { EXPECT_TRUE(plugin->setup(host, nullptr)); }

    // Sends one command as if from the page `webview`. The answer must be there as soon as handle
    // returns, because no queued main-thread tasks are run here.
    ReplyValue call(const std::string& command, json body, const std::string& webview = "main") {
        auto recorded = make_call("plugin:event|" + command, std::move(body));
        // make_call fills in "main", so the label is replaced before the call is handed over.
        recorded.call.webview_label = webview;
        EXPECT_TRUE(plugin->handle(command, std::move(recorded.call)));
        EXPECT_TRUE(recorded.answer->has_value());
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    // Declared before `plugin`, so the host is destroyed after the plugin that was set up with it.
    FakePluginHost host;
    std::unique_ptr<Plugin> plugin = plugins::event_commands();
};

TEST(EventCommands, ListenEmitAndUnlistenThroughTheCallingPagesChannel) {
    Commands c;
    const auto listened = c.call("listen", {{"event", "ping"}, {"handler", "__CHANNEL__:5"}});
    ASSERT_TRUE(listened.ok) << listened.value;
    const auto targeted = c.call("listen", {{"event", "ping"}, {"target", "other"}, {"handler", "__CHANNEL__:6"}});
    ASSERT_TRUE(targeted.ok) << targeted.value;

    // emit ignores targets, so it reaches both listeners and yields deliveries 0 and 1. The
    // emit_to that follows adds delivery 2, making three.
    EXPECT_EQ(c.call("emit", {{"event", "ping"}, {"payload", {1, "two"}}}).value, nullptr);
    EXPECT_EQ(c.call("emit_to", {{"target", "main"}, {"event", "ping"}}).value, nullptr);
    ASSERT_EQ(c.host.delivered.size(), 3u);
    EXPECT_EQ(c.host.delivered[0].message, (json{{"event", "ping"}, {"id", listened.value}, {"payload", {1, "two"}}}));
    EXPECT_EQ(c.host.delivered[0].channel, 5u);
    EXPECT_EQ(c.host.delivered[0].webview, "main");
    EXPECT_EQ(c.host.delivered[1].channel, 6u);
    // The emit_to call had no payload key, and the message carries an explicit null in its place.
    EXPECT_EQ(c.host.delivered[2].message, (json{{"event", "ping"}, {"id", listened.value}, {"payload", nullptr}}))
        << "emit_to \"main\" reaches the listener of any target only";

    // Another page's attempt is answered with null just like a successful one; the next line, from
    // the owning page, is the one that ends the listener.
    EXPECT_EQ(c.call("unlisten", {{"eventId", listened.value}}, "other").value, nullptr);
    EXPECT_EQ(c.call("unlisten", {{"event", "ping"}, {"eventId", listened.value}}).value, nullptr);
    EXPECT_TRUE(c.call("unlisten", {{"eventId", listened.value}}).ok) << "twice is harmless";
    c.host.delivered.clear();
    ASSERT_TRUE(c.call("emit", {{"event", "ping"}}).ok);
    ASSERT_EQ(c.host.delivered.size(), 1u);
    // Only the listener bound to "other" is left, still reached because a plain emit does not look
    // at targets.
    EXPECT_EQ(c.host.delivered[0].message.at("id"), targeted.value);
}

// Each message names the argument and the command before the reason, so a page's author can tell
// which key to correct. A missing key, a wrong type and a refused value give different reasons.
TEST(EventCommands, BadArgumentsAreClearErrors) {
    Commands c;
    const std::string name_rule = "has a character other than letters, digits, '-', '/', ':' and '_'";
    const struct {
        std::string command;
        json body;
        std::string error;
    } cases[] = {
        {"listen", {{"handler", "__CHANNEL__:1"}},
         "invalid args `event` for command `listen`: command listen missing required key event"},
        {"listen", {{"event", "a b"}, {"handler", "__CHANNEL__:1"}},
         "invalid args `event` for command `listen`: the event name \"a b\" " + name_rule},
        {"listen", {{"event", 7}, {"handler", "__CHANNEL__:1"}},
         "invalid args `event` for command `listen`: invalid type: integer `7`, expected a string"},
        {"listen", {{"event", "a"}, {"target", ""}, {"handler", "__CHANNEL__:1"}},
         "invalid args `target` for command `listen`: an event target cannot be empty"},
        {"listen", {{"event", "a"}, {"target", {{"kind", "Window"}}}, {"handler", "__CHANNEL__:1"}},
         "invalid args `target` for command `listen`: invalid type: map, expected a string"},
        {"listen", {{"event", "a"}, {"handler", 3}},
         "invalid args `handler` for command `listen`: invalid type: integer `3`, expected a channel "
         "(\"__CHANNEL__:<id>\")"},
        {"unlisten", {{"event", "a"}},
         "invalid args `eventId` for command `unlisten`: command unlisten missing required key eventId"},
        {"unlisten", {{"eventId", -1}},
         "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected u32"},
        {"unlisten", {{"eventId", 1}, {"event", ""}},
         "invalid args `event` for command `unlisten`: an event name cannot be empty"},
        {"emit", {{"payload", 1}}, "invalid args `event` for command `emit`: command emit missing required key event"},
        {"emit", {{"event", "x.y"}}, "invalid args `event` for command `emit`: the event name \"x.y\" " + name_rule},
        {"emit_to", {{"event", "x"}},
         "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
        {"emit_to", {{"target", nullptr}, {"event", "x"}},
         "invalid args `target` for command `emit_to`: invalid type: null, expected a string"},
    };
    // Body and command go into the trace because several cases share a command.
    for (const auto& [command, body, error] : cases) {
        SCOPED_TRACE(command + " " + body.dump());
        const auto answer = c.call(command, body);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, error);
    }
    EXPECT_TRUE(c.host.delivered.empty());
}

}  // namespace
