/*
 * Checks the table that keeps objects alive under numeric ids, and the plugin command with which a
 * page closes one of them. The table shares ownership with whoever has fetched an object, so
 * closing an id removes the entry, while the object lives until its last holder lets go. The tests
 * follow this through a counter that a test resource raises when made and lowers when destroyed.
 * The last test goes through the plugin and shows that each window has a table of its own.
 */
#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"
#include "webshell/plugins.hpp"
#include "webshell/resources.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;

// Counts how many of its kind are alive, so a test sees when a resource is released.
struct Picture final : Resource {
    // Names the kind without needing an object, while kind() gives the same name through the base
    // class.
    static constexpr std::string_view kKind = "picture";
    explicit Picture(int& alive) : alive_(alive) { ++alive_; }
    ~Picture() override { --alive_; }
    [[nodiscard]] std::string_view kind() const override { return kKind; }
    // Refers to a counter in the test, which has to be declared before the table so that it
    // outlives the resources.
    int& alive_;
};

// A second kind, so that an id can be asked for as the wrong type.
struct Note final : Resource {
    static constexpr std::string_view kKind = "note";
    [[nodiscard]] std::string_view kind() const override { return kKind; }
};

TEST(ResourceTable, HandsOutFreshIdsAndReleasesOnClose) {
    int alive = 0;
    ResourceTable table;
    const ResourceId first = table.add(std::make_shared<Picture>(alive));
    const ResourceId second = table.add(std::make_shared<Picture>(alive));
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(alive, 2);

    ASSERT_TRUE(table.close(first));
    EXPECT_EQ(alive, 1);
    // Added after a close, so a table that reused freed ids would hand out the first one again
    // here.
    const ResourceId third = table.add(std::make_shared<Picture>(alive));
    EXPECT_NE(third, first) << "a closed id is never handed out again";

    table.clear();
    EXPECT_EQ(alive, 0);
}

TEST(ResourceTable, ClosedUnknownAndWrongKindIdsAreErrors) {
    int alive = 0;
    ResourceTable table;
    const ResourceId picture = table.add(std::make_shared<Picture>(alive));
    const ResourceId note = table.add(std::make_shared<Note>());
    ASSERT_TRUE(table.close(note));

    // Ids count up from 1, so the picture has 1 and the note 2. Closing twice gives the same error
    // as an id that was never handed out.
    EXPECT_EQ(table.close(note).error().message, "resource id 2 is unknown or already closed");
    EXPECT_EQ(table.get(99).error().message, "resource id 99 is unknown or already closed");
    EXPECT_EQ(table.get_as<Note>(picture).error().message, "resource id 1 is of kind picture, expected note");
    EXPECT_TRUE(table.get_as<Picture>(picture));
}

TEST(ResourceTable, AResourceInUseOutlivesItsClose) {
    int alive = 0;
    ResourceTable table;
    const ResourceId id = table.add(std::make_shared<Picture>(alive));
    // The result holds a shared reference of its own, so the picture now has two owners.
    auto in_use = table.get_as<Picture>(id);
    ASSERT_TRUE(in_use);
    ASSERT_TRUE(table.close(id));
    EXPECT_EQ(alive, 1) << "a command still holds it";
    // Overwriting the result with an error drops the last reference, and the picture is destroyed
    // at once.
    in_use = make_error("dropped");
    EXPECT_EQ(alive, 0);
}

TEST(ResourcesCommands, CloseReleasesTheCallingWindowsResource) {
    FakePluginHost host;
    auto plugin = plugins::resources_commands();
    ASSERT_TRUE(plugin->setup(host, nullptr));
    int alive = 0;
    const ResourceId id = host.resources("main").add(std::make_shared<Picture>(alive));
    // Both tables start counting at 1, so the two pictures have the same id. Closing it for one
    // window must not touch the other's.
    const ResourceId other_window = host.resources("other").add(std::make_shared<Picture>(alive));

    struct Case {
        json body;
        bool ok;
        json value;
    };
    // The order matters: the first case closes the id and the second repeats it to get the error.
    // The third asks for 1 + 5 = 6, which was never given out.
    const std::vector<Case> cases = {
        {{{"rid", id}}, true, nullptr},
        {{{"rid", id}}, false, "resource id 1 is unknown or already closed"},
        {{{"rid", other_window + 5}}, false, "resource id 6 is unknown or already closed"},
        {{{"rid", "1"}}, false,
         "invalid args `rid` for command `close`: invalid type: string \"1\", expected u32"},
        {json::object(), false, "invalid args `rid` for command `close`: command close missing required key rid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        // Carries no window name; the checks after the loop show that the call counts as coming
        // from "main".
        auto recorded = make_call("plugin:resources|close", c.body);
        ASSERT_TRUE(plugin->handle("close", std::move(recorded.call)));
        ASSERT_TRUE(recorded.answer->has_value());
        EXPECT_EQ((*recorded.answer)->ok, c.ok);
        EXPECT_EQ((*recorded.answer)->value, c.value);
    }
    EXPECT_EQ(alive, 1) << "only the calling window's resource is closed";
    EXPECT_TRUE(host.resources("other").get(other_window));
}

}  // namespace
