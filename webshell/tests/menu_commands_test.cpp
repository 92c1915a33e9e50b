// The "menu" command group over a fake desktop that records what it was asked to show.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"
#include "menu/menu_desktop.hpp"
#include "webshell/image.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using namespace webshell::plugins;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;

// The menus as a window would show them, in the words of a test: "File[Open,Wrap*]".
std::string outline(const MenuView& menu) {
    // A root menu adds no text of its own and shows as bare brackets. The marks follow the text in
    // a fixed order: `*`, `(off)`, the accelerator, `(icon)`, then the held items. A disabled item
    // "Open…" with Control+O reads "Open…(off)(Control+O)", and expected strings must keep that
    // order.
    std::string text = menu.looks.kind == ItemKind::Menu ? "" : menu.looks.text;
    if (menu.looks.predefined == PredefinedItem::Separator) text = "-";
    if (menu.looks.checked) text += "*";
    if (!menu.looks.enabled) text += "(off)";
    if (menu.looks.accelerator) text += "(" + describe(*menu.looks.accelerator) + ")";
    if (menu.looks.icon) text += "(icon)";
    // Menus and submenus get their brackets even when empty, so an empty submenu "File" reads
    // "File[]" and can be told from a plain item "File".
    if (menu.looks.kind == ItemKind::Menu || menu.looks.kind == ItemKind::Submenu) {
        text += "[";
        for (std::size_t index = 0; index < menu.items.size(); ++index) {
            text += (index > 0 ? "," : "") + outline(menu.items[index]);
        }
        text += "]";
    }
    return text;
}

// Stands in for the platform's menus. It keeps, per window label, the bar and the pop-ups it was
// given, which `shown_menus` reports back, and it writes a log line for most calls so that a test
// can compare what was asked and in which order.
class FakeDesktop final : public MenuDesktop {
public:
    // The listener is kept in a public field so that a test can call it as the platform would when
    // the user picks an item.
    void listen(Activated listener) override { activate = std::move(listener); }

    Result<void> show_bar(const std::string& window_label, const MenuView& menu) override {
        // The label "closed" is the one window that fails. The return comes before `bars` and
        // `log` are touched, so a refused bar leaves no trace in either.
        if (window_label == "closed") return make_error("window `closed` is not open");
        // This is a copy of the view. Later changes to the menu reach it through `rebuild` or
        // another `show_bar`; `update` writes a log line and leaves this copy as it was.
        bars[window_label] = menu;
        log.push_back("bar " + std::to_string(menu.rid) + " " + outline(menu));
        return {};
    }
    Result<void> popup(const std::string& window_label, const MenuView& menu, std::optional<MenuPosition> at) override {
        // Pop-ups stay listed until `forget` takes them out, since nothing here plays the part of
        // a user dismissing one. Popping the same menu up twice lists its id twice.
        popups[window_label].push_back(menu.rid);
        log.push_back("popup " + std::to_string(menu.rid) + " " + outline(menu) +
                      (at ? " at " + std::to_string(at->x) + "," + std::to_string(at->y) : " at the pointer"));
        return {};
    }
    // The bar comes first, then the pop-ups in the order they were opened. A menu that is both bar
    // and pop-up is listed once for each. A window with neither gives an empty list.
    [[nodiscard]] std::vector<ResourceId> shown_menus(const std::string& window_label) const override {
        std::vector<ResourceId> shown;
        if (const auto bar = bars.find(window_label); bar != bars.end()) shown.push_back(bar->second.rid);
        if (const auto open = popups.find(window_label); open != popups.end()) {
            shown.insert(shown.end(), open->second.begin(), open->second.end());
        }
        return shown;
    }
    void rebuild(const std::string& window_label, const MenuView& menu) override {
        // The stored bar is replaced when it is the rebuilt menu. For a pop-up there is no stored
        // view to replace, just its id, so the log line is the whole record.
        if (const auto bar = bars.find(window_label); bar != bars.end() && bar->second.rid == menu.rid) bar->second = menu;
        log.push_back("rebuild " + std::to_string(menu.rid) + " " + outline(menu));
    }
    void update(const std::string&, ResourceId item, const ItemLooks& looks) override {
        // An item's looks are wrapped in a view without items so that `outline` can print them.
        // The window label is left out of the line, and a submenu updated this way would print
        // with empty brackets whatever it holds.
        log.push_back("update " + std::to_string(item) + " " + outline(MenuView{item, looks, {}}));
    }
    void forget(const std::string& window_label, ResourceId menu) override {
        // "bar removed" is logged when the forgotten menu is the window's bar. Taking a pop-up out
        // is silent, and every entry with that id goes at once.
        if (const auto bar = bars.find(window_label); bar != bars.end() && bar->second.rid == menu) {
            bars.erase(bar);
            log.push_back("bar removed");
        }
        std::erase(popups[window_label], menu);
    }
    void perform(const std::string& window_label, PredefinedItem action) override {
        log.push_back("perform " + std::string(predefined_name(action)) + " on " + window_label);
    }

    // What happened since the last look, and nothing of it again.
    std::vector<std::string> take_log() { return std::exchange(log, {}); }

    Activated activate;
    std::map<std::string, MenuView> bars;
    std::map<std::string, std::vector<ResourceId>> popups;
    std::vector<std::string> log;
};

// Runs the plugin over the fake desktop and a fake host. The desktop is shared with the plugin, so
// a test reads from `desktop` what the plugin did to it, and from `sent` what went out on
// channels.
struct Fixture {
    Fixture() : desktop(std::make_shared<FakeDesktop>()), plugin(make_menu_commands(desktop)) {
        // A fatal ASSERT returns from the function it is in, which GoogleTest cannot do in a
        // constructor, so this has to be an EXPECT.
        EXPECT_TRUE(plugin->setup(host, nullptr));
    }

    // The answer as {ok: value} or {error: text}.
    json call(const std::string& command, json body, const std::string& window = "main") {
        // The answer is read as soon as `handle` returns, so a command has to answer within the
        // call. The window label decides whose resources the command works on; the same rid in two
        // windows means two different things.
        auto recorded = make_call("plugin:menu|" + command, std::move(body));
        recorded.call.window_label = window;
        // `handle` is expected to return true for calls that fail as well: the failure travels in
        // the answer, not in this result.
        EXPECT_TRUE(plugin->handle(command, std::move(recorded.call)));
        EXPECT_TRUE(recorded.answer->has_value()) << command;
        // The EXPECT above records the failure but goes on, so this return is what keeps the empty
        // optional from being dereferenced.
        if (!recorded.answer->has_value()) return nullptr;
        const ReplyValue& answer = **recorded.answer;
        return answer.ok ? json{{"ok", answer.value}} : json{{"error", answer.value}};
    }

    // Makes an item in the window "main" and gives its rid, or 0 after a recorded failure. `extra`
    // holds arguments that stand beside `kind` and `options`, such as `handler`; a key in it that
    // is already in the body replaces the value there.
    ResourceId make(json kind, json options = json::object(), json extra = json::object()) {
        json body = {{"kind", std::move(kind)}, {"options", std::move(options)}};
        body.update(extra);
        const json answer = call("new", body);
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        return answer.contains("ok") ? answer["ok"]["rid"].get<ResourceId>() : 0;
    }

    // Taking the messages also empties the host's list, so each call covers what was sent since
    // the one before.
    std::vector<std::pair<ChannelId, json>> sent() { return std::exchange(host.sent, {}); }

    // Order matters here: `plugin` is built from `desktop`, so it has to come after it. Being
    // last, it is also destroyed first, while the host it was set up with still exists.
    FakePluginHost host;
    std::shared_ptr<FakeDesktop> desktop;
    std::unique_ptr<Plugin> plugin;
};

json ok(json value) { return {{"ok", std::move(value)}}; }
json error(std::string text) { return {{"error", std::move(text)}}; }
// The form in which commands such as `new`, `items` and `get` name an item. An item made without
// an id has its rid as text for an id, as in `summary(1, "1", "Menu")`.
json summary(ResourceId rid, std::string id, std::string kind) {
    return {{"rid", rid}, {"id", std::move(id)}, {"kind", std::move(kind)}};
}

// One window's page at work, call by call; each answer as the page receives it.
TEST(MenuCommands, APageBuildsAndReadsItsMenus) {
    // One fixture serves the whole list, so each step starts from what the earlier ones left.
    // Adding, dropping or moving a step that makes an item shifts the rids in the steps after it.
    Fixture fixture;
    struct Step {
        std::string command;
        json args;
        json answer;
    };
    // Rids run in order of making, a container before the items described in it: menu 1, submenu 2
    // "File", its item 3 "open", check 4 "wrap", separator 5, item 6 "first". Submenu 2 goes from
    // [3] to [3,5,4] and, after `remove_at` 1, to [3,4]. Menu 1 goes from [2] to [6,2] and back to
    // [2]. Removed items still exist outside a menu, which is why the failing steps can go on
    // using 5 and 6.
    const std::vector<Step> steps = {
        {"new", {{"kind", "Menu"}}, ok(summary(1, "1", "Menu"))},
        {"new", {{"kind", "Submenu"}, {"options", {{"text", "File"}, {"items", {{{"id", "open"}, {"text", "Open"}}}}}}},
         ok(summary(2, "2", "Submenu"))},
        {"items", {{"rid", 2}}, ok({summary(3, "open", "MenuItem")})},
        {"new", {{"kind", "Check"}, {"options", {{"id", "wrap"}, {"text", "Wrap"}}}}, ok(summary(4, "wrap", "Check"))},
        {"append", {{"rid", 1}, {"items", 2}}, ok(nullptr)},
        {"insert", {{"rid", 2}, {"items", {{{"kind", "Predefined"}, {"item", "Separator"}}, 4}}, {"position", 1}},
         ok(nullptr)},
        {"prepend", {{"rid", 1}, {"items", {{{"id", "first"}, {"text", "First"}}}}}, ok(nullptr)},
        {"items", {{"rid", 1}}, ok({summary(6, "first", "MenuItem"), summary(2, "2", "Submenu")})},
        {"items", {{"rid", 2}},
         ok({summary(3, "open", "MenuItem"), summary(5, "5", "Predefined"), summary(4, "wrap", "Check")})},
        {"get", {{"rid", 1}, {"id", "wrap"}}, ok(summary(4, "wrap", "Check"))},
        {"get", {{"rid", 1}, {"id", "nothing"}}, ok(nullptr)},
        {"text", {{"rid", 2}}, ok("File")},
        {"set_text", {{"rid", 3}, {"text", "Open…"}}, ok(nullptr)},
        {"text", {{"rid", 3}}, ok("Open…")},
        {"is_enabled", {{"rid", 3}}, ok(true)},
        {"set_enabled", {{"rid", 3}, {"enabled", false}}, ok(nullptr)},
        {"is_enabled", {{"rid", 3}}, ok(false)},
        {"is_checked", {{"rid", 4}}, ok(false)},
        {"set_checked", {{"rid", 4}, {"checked", true}}, ok(nullptr)},
        {"is_checked", {{"rid", 4}}, ok(true)},
        {"set_accelerator", {{"rid", 3}, {"accelerator", "CmdOrCtrl+O"}}, ok(nullptr)},
        {"set_accelerator", {{"rid", 4}, {"accelerator", nullptr}}, ok(nullptr)},
        {"remove_at", {{"rid", 2}, {"position", 1}}, ok(summary(5, "5", "Predefined"))},
        {"remove", {{"rid", 1}, {"item", 6}}, ok(nullptr)},
        {"items", {{"rid", 1}}, ok({summary(2, "2", "Submenu")})},
        {"popup", {{"rid", 2}, {"at", {{"x", 10.5}, {"y", 20}}}}, ok(nullptr)},
        {"set_as_window_menu", {{"rid", 1}}, ok(nullptr)},
        // what does not work, and why
        {"is_checked", {{"rid", 3}}, error("menu item 3 is not a check menu item")},
        {"set_checked", {{"rid", 2}, {"checked", true}}, error("submenu 2 is not a check menu item")},
        {"text", {{"rid", 1}}, error("menu 1 has no text")},
        {"set_icon", {{"rid", 3}, {"icon", nullptr}}, error("menu item 3 is not an icon menu item")},
        {"set_accelerator", {{"rid", 2}, {"accelerator", "F2"}}, error("submenu 2 cannot have an accelerator")},
        {"set_accelerator", {{"rid", 3}, {"accelerator", "Ctrl+Hyper+K"}},
         error("invalid args `accelerator` for command `set_accelerator`: invalid shortcut `Ctrl+Hyper+K`: `Hyper` is "
               "not a modifier (a shortcut has one key, written last)")},
        {"set_accelerator", {{"rid", 3}},
         error("invalid args `accelerator` for command `set_accelerator`: command set_accelerator missing required key "
               "accelerator")},
        {"append", {{"rid", 1}, {"items", 3}}, error("menu item 3 is already in submenu 2; remove it from there first")},
        {"append", {{"rid", 2}, {"items", 2}}, error("submenu 2 cannot go inside itself")},
        {"append", {{"rid", 2}, {"items", 1}}, error("menu 1 cannot go inside another menu; use a submenu")},
        {"append", {{"rid", 3}, {"items", 6}}, error("menu item 3 holds no items: only a menu or a submenu does")},
        {"append", {{"rid", 1}, {"items", {6, 6}}}, error("menu item 6 is given twice")},
        {"insert", {{"rid", 1}, {"items", 6}, {"position", 2}}, error("position 2 is out of range: menu 1 has 1 item")},
        {"insert", {{"rid", 1}, {"items", 6}}, error("invalid args `position` for command `insert`: command insert missing "
                                                   "required key position")},
        {"remove", {{"rid", 1}, {"item", 5}}, error("separator 5 is not in menu 1")},
        {"remove_at", {{"rid", 1}, {"position", 1}}, error("position 1 is out of range: menu 1 has 1 item")},
        {"remove_at", {{"rid", 1}, {"position", -1}},
         error("invalid args `position` for command `remove_at`: invalid value: integer `-1`, expected u32")},
        {"items", {{"rid", 99}}, error("resource id 99 is unknown or already closed")},
        {"items", {{"rid", "1"}},
         error("invalid args `rid` for command `items`: invalid type: string \"1\", expected u32")},
        {"get", {{"rid", 3}, {"id", "x"}}, error("menu item 3 holds no items: only a menu or a submenu does")},
        {"set_as_window_menu", {{"rid", 2}}, error("submenu 2 cannot be a window's menu bar; only a menu can")},
        {"popup", {{"rid", 3}}, error("menu item 3 cannot pop up; only a menu or a submenu can")},
        {"popup", {{"rid", 2}, {"at", {{"x", 1}}}},
         error("invalid args `at` for command `popup`: missing field `y`")},
        {"new", {{"kind", "Menu"}, {"handler", "nope"}},
         error("invalid args `handler` for command `new`: invalid type: string \"nope\", expected a channel "
               "(\"__CHANNEL__:<id>\")")},
        {"new", {{"kind", "Predefined"}, {"options", {{"item", "Copy"}}}, {"handler", "__CHANNEL__:1"}},
         error("invalid args `handler` for command `new`: a Predefined item takes no handler: the shell performs its "
               "action")},
        {"new", {{"kind", "MenuItem"}, {"options", {{"checked", true}}}},
         error("invalid args `options` for command `new`: a MenuItem takes no option `checked`")},
        {"new", json::object(), error("invalid args `kind` for command `new`: command new missing required key kind")},
        {"set_as_app_menu", {{"rid", 1}}, error("set_as_app_menu is not supported on this platform: it exists only on macOS")},
        {"set_as_help_menu_for_nsapp", {{"rid", 1}},
         error("set_as_help_menu_for_nsapp is not supported on this platform: it exists only on macOS")},
        {"set_as_windows_menu_for_nsapp", {{"rid", 1}},
         error("set_as_windows_menu_for_nsapp is not supported on this platform: it exists only on macOS")},
    };
    // A step that differs is reported with its command and arguments, and the rest still run. One
    // early difference can therefore bring others with it, so the first report is the one to start
    // from.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command + " " + step.args.dump());
        EXPECT_EQ(fixture.call(step.command, step.args), step.answer);
    }
    // The bar was set after the changes and before the failing steps, so this also shows that
    // those steps did not alter what the window shows. Item 3 was given "CmdOrCtrl+O", which reads
    // as "Control+O" here.
    EXPECT_EQ(outline(fixture.desktop->bars.at("main")), "[File[Open…(off)(Control+O),Wrap*]]");
}

TEST(MenuCommands, ShownMenusFollowTheirChanges) {
    Fixture fixture;
    // The ids in this test follow from the order of making: bar 1, its submenu File 2, the second
    // menu 3 and its item "Elsewhere" 4. The saved item appended below is therefore 5.
    const ResourceId bar = fixture.make("Menu", {{"items", {{{"kind", "Submenu"}, {"text", "File"}}}}});
    const ResourceId file = 2;
    const ResourceId loose = fixture.make("Menu", {{"items", {{{"text", "Elsewhere"}}}}});
    EXPECT_EQ(fixture.call("set_as_window_menu", {{"rid", bar}}), ok(nullptr));
    EXPECT_EQ(fixture.desktop->take_log(), std::vector<std::string>{"bar 1 [File[]]"});

    // File is not itself the bar but sits in it, so the log expects the whole of menu 1 to be
    // rebuilt. The change of text on the next line gives an `update` of item 5 alone.
    EXPECT_EQ(fixture.call("append", {{"rid", file}, {"items", {{{"id", "save"}, {"text", "Save"}}}}}), ok(nullptr));
    EXPECT_EQ(fixture.call("set_text", {{"rid", 5}, {"text", "Save As"}}), ok(nullptr));
    // Menu 3 is neither bar nor pop-up at this point, so this append must leave no line in the
    // log.
    EXPECT_EQ(fixture.call("append", {{"rid", loose}, {"items", {{{"text", "Not shown"}}}}}), ok(nullptr));
    EXPECT_EQ(fixture.call("popup", {{"rid", file}}), ok(nullptr));
    // File is now shown twice, inside the bar and as a pop-up, so one removal leads to two
    // rebuilds: menu 1 first, then menu 2, the order in which `shown_menus` lists them.
    EXPECT_EQ(fixture.call("remove_at", {{"rid", file}, {"position", 0}}), ok(summary(5, "save", "MenuItem")));
    EXPECT_EQ(fixture.desktop->take_log(), (std::vector<std::string>{
                                               "rebuild 1 [File[Save]]",
                                               "update 5 Save As",
                                               "popup 2 File[Save As] at the pointer",
                                               "rebuild 1 [File[]]",
                                               "rebuild 2 File[]",
                                           }))
        << "the bar and the pop-up that hold the submenu, and nothing for a menu not shown";

    EXPECT_EQ(fixture.call("set_as_window_menu", {{"rid", loose}}), ok(bar)) << "answers the menu it replaced";
    EXPECT_EQ(fixture.call("set_as_window_menu", {{"rid", loose}}), ok(nullptr)) << "no other menu was replaced";
    // Each window numbers its resources from 1, so the first menu in "closed" is 1 although "main"
    // has one too. The desktop's refusal then comes back word for word as the command's error.
    ASSERT_EQ(fixture.call("new", {{"kind", "Menu"}}, "closed"), ok(summary(1, "1", "Menu")));
    EXPECT_EQ(fixture.call("set_as_window_menu", {{"rid", 1}}, "closed"), error("window `closed` is not open"));
}

TEST(MenuCommands, ClosingAMenuClosesWhatItHoldsAndTakesItOffTheWindow) {
    Fixture fixture;
    // Ids are given on the way down: menu 1, File 2, Open 3, Save 4. The loose item made next is
    // 5.
    const ResourceId bar = fixture.make(
        "Menu", {{"items", {{{"kind", "Submenu"}, {"text", "File"}, {"items", {{{"text", "Open"}}, {{"text", "Save"}}}}}}}});
    const ResourceId open = 3;
    const ResourceId save = 4;
    const ResourceId free_item = fixture.make("MenuItem", {{"text", "Free"}});
    ASSERT_EQ(fixture.call("set_as_window_menu", {{"rid", bar}}), ok(nullptr));
    // Drops the line about the bar being shown, so that the checks below see just what the
    // closings cause.
    fixture.desktop->take_log();
    ResourceTable& table = fixture.host.resources("main");

    // The items are closed through the window's resource table and not by a menu command, so the
    // plugin has to learn of it from the resources themselves.
    ASSERT_TRUE(table.close(open));
    EXPECT_EQ(fixture.desktop->take_log(), std::vector<std::string>{"rebuild 1 [File[Save]]"})
        << "an item closed inside a shown menu leaves it";
    EXPECT_EQ(fixture.call("items", {{"rid", 2}}), ok({summary(save, "4", "MenuItem")}));

    // Closing the bar's menu takes submenu 2 and item 4 with it. The log must hold the single line
    // for the bar: no rebuild is expected for the items that go along.
    ASSERT_TRUE(table.close(bar));
    EXPECT_EQ(fixture.desktop->take_log(), std::vector<std::string>{"bar removed"});
    for (const ResourceId gone : {bar, ResourceId{2}, save}) {
        EXPECT_EQ(table.get(gone).error().message,
                  "resource id " + std::to_string(gone) + " is unknown or already closed");
    }
    EXPECT_EQ(fixture.call("text", {{"rid", save}}), error("resource id 4 is unknown or already closed"));
    EXPECT_EQ(fixture.call("text", {{"rid", free_item}}), ok("Free")) << "an item in no menu stays";
    // Five ids were given out and four of them are closed by now, yet the next one is 6. A page
    // that kept an old id gets an error and not some newer item.
    EXPECT_EQ(fixture.make("Menu"), 6u) << "ids are not reused";
}

TEST(MenuCommands, ActivationsReachTheNearestHandlerOrTheShell) {
    Fixture fixture;
    // The menu is 1 and its items follow in order: plain 2, wrap 3, own 4, Copy 5, off 6. The
    // menu's handler, channel 7, is passed beside `options`, while "own" carries channel 8 in its
    // description.
    const ResourceId menu = fixture.make("Menu",
                                         {{"items",
                                           {{{"id", "plain"}},
                                            {{"kind", "Check"}, {"id", "wrap"}},
                                            {{"id", "own"}, {"handler", "__CHANNEL__:8"}},
                                            {{"kind", "Predefined"}, {"item", "Copy"}},
                                            {{"id", "off"}, {"enabled", false}}}}},
                                         {{"handler", "__CHANNEL__:7"}});
    const ResourceId unheard = fixture.make("MenuItem", {{"id", "unheard"}});
    fixture.desktop->take_log();
    // Plays the platform reporting that the user picked an item in a window.
    const auto activate = [&](ResourceId item, const std::string& window = "main") {
        fixture.desktop->activate(window, item);
    };
    activate(menu + 1);
    activate(menu + 2);
    activate(menu + 3);
    // The message is the item's id. The first two items have no handler, so the menu's channel 7
    // hears of them; "own" is heard on 8 and not on 7 as well.
    EXPECT_EQ(fixture.sent(), (std::vector<std::pair<ChannelId, json>>{{7, "plain"}, {7, "wrap"}, {8, "own"}}));
    EXPECT_EQ(fixture.call("is_checked", {{"rid", menu + 2}}), ok(true));
    // The check item has no text, so its outline is nothing but the mark `*`. The update is
    // expected although this menu was not set as a bar or popped up.
    EXPECT_EQ(fixture.desktop->take_log(), std::vector<std::string>{"update 3 *"}) << "the check shows its new state";

    activate(menu + 4);
    EXPECT_EQ(fixture.desktop->take_log(), std::vector<std::string>{"perform Copy on main"});
    // In order: the menu itself, the disabled item 6, the loose item 7 that has no handler above
    // it, and an id that was not given out. The check for silence below also covers the Copy
    // activation, since messages were last taken before it.
    for (const ResourceId silent : {menu, menu + 5, unheard, ResourceId{42}}) activate(silent);
    activate(menu + 1, "other");
    EXPECT_TRUE(fixture.sent().empty()) << "no message for a menu, a disabled item, an item without handler, "
                                           "an unknown id or another window";
}

TEST(MenuCommands, AFailedCallMakesNothing) {
    Fixture fixture;
    const ResourceId menu = fixture.make("Menu", {{"items", {{{"text", "Taken"}}}}});
    const ResourceId taken = menu + 1;
    // The valid new item stands before the bad entry on purpose. Were items made one at a time as
    // the list is read, "New" would already exist when the error comes.
    EXPECT_EQ(fixture.call("new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", "New"}}, taken}}}}}),
              error("menu item 2 is already in menu 1; remove it from there first"));
    EXPECT_EQ(fixture.call("append", {{"rid", menu}, {"items", {{{"text", "New"}}, 99}}}),
              error("resource id 99 is unknown or already closed"));
    EXPECT_EQ(fixture.call("append", {{"rid", menu}, {"items", {{{"kind", "Icon"}, {"icon", 98}}}}}),
              error("resource id 98 is unknown or already closed"));
    EXPECT_EQ(fixture.call("items", {{"rid", menu}}), ok({summary(taken, "2", "MenuItem")}));
    // Menu 1 and item 2 are the two ids in use. Had one of the failed calls made something before
    // giving up, the next id would be higher than 3.
    EXPECT_EQ(fixture.make("MenuItem"), 3u) << "the failed calls took no ids";
}

TEST(MenuCommands, IconsAreTheWindowsImages) {
    Fixture fixture;
    ResourceTable& table = fixture.host.resources("main");
    // Images and menu items share the window's numbering: this image is 1, the icon item 2, the
    // menu 3 and the later image 4. One pixel takes four bytes.
    const ResourceId image = table.add(std::make_shared<Image>(1, 1, std::vector<std::uint8_t>{255, 0, 0, 255}));
    const ResourceId icon = fixture.make("Icon", {{"text", "Red"}, {"icon", image}});
    // `items` may be one bare rid as well as a list.
    const ResourceId menu = fixture.make("Menu", {{"items", icon}});
    ASSERT_EQ(fixture.call("set_as_window_menu", {{"rid", menu}}), ok(nullptr));
    EXPECT_EQ(outline(fixture.desktop->bars.at("main")), "[Red(icon)]");

    ASSERT_TRUE(table.close(image));
    // A null icon takes the picture away and succeeds. Leaving the key out is an error, checked
    // further down, so a forgotten argument is not taken for a wish to remove the icon.
    EXPECT_EQ(fixture.call("set_icon", {{"rid", icon}, {"icon", nullptr}}), ok(nullptr));
    EXPECT_EQ(fixture.call("set_icon", {{"rid", icon}, {"icon", image}}),
              error("resource id 1 is unknown or already closed"));
    // The id exists but names a menu, so the error speaks of its kind; for the closed image above
    // it speaks of an unknown id.
    EXPECT_EQ(fixture.call("set_icon", {{"rid", icon}, {"icon", menu}}),
              error("resource id 3 is of kind menu, expected image"));
    EXPECT_EQ(fixture.call("set_icon", {{"rid", icon}}),
              error("invalid args `icon` for command `set_icon`: command set_icon missing required key icon"));
    EXPECT_EQ(fixture.call("text", {{"rid", image}}), error("resource id 1 is unknown or already closed"));
    const ResourceId other_image = table.add(std::make_shared<Image>(1, 1, std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(fixture.call("text", {{"rid", other_image}}), error("resource id 4 is of kind image, expected menu or menu item"));
    EXPECT_EQ(fixture.call("set_icon", {{"rid", icon}, {"icon", other_image}}), ok(nullptr));
    // The last line is enough here, because the log also holds the bar being shown and the earlier
    // icon change.
    EXPECT_EQ(fixture.desktop->take_log().back(), "update 2 Red(icon)");
}

TEST(MenuCommands, EachWindowHasItsOwnMenus) {
    Fixture fixture;
    const ResourceId menu = fixture.make("Menu");
    // Menu 1 belongs to "main". In "other" the same number names nothing until that window makes
    // its own first menu, which then gets 1 as well.
    EXPECT_EQ(fixture.call("items", {{"rid", menu}}, "other"), error("resource id 1 is unknown or already closed"));
    EXPECT_EQ(fixture.call("new", {{"kind", "Menu"}}, "other"), ok(summary(1, "1", "Menu")));
}

TEST(MenuCommands, WithoutADesktopEveryCommandSaysSo) {
    FakePluginHost host;
    // Without a desktop, setup still succeeds and the commands are still listed. A page therefore
    // gets an answer that gives the reason, and not the one for a command that does not exist.
    // `Fixture` cannot be used here, as it brings a desktop along.
    auto plugin = make_menu_commands(nullptr);
    ASSERT_TRUE(plugin->setup(host, nullptr));
    EXPECT_EQ(plugin->commands().size(), 22u);
    auto recorded = make_call("plugin:menu|new", {{"kind", "Menu"}});
    ASSERT_TRUE(plugin->handle("new", std::move(recorded.call)));
    // Has to be fatal, as the next line dereferences the answer.
    ASSERT_TRUE(recorded.answer->has_value());
    EXPECT_EQ((*recorded.answer)->value, "the menu commands have no desktop to show menus on in this shell");
}

}  // namespace
