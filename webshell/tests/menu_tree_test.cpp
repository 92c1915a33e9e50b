/*
 * Tests `MenuTree`, which knows a window's menu items by resource id and keeps which item sits in
 * which menu. Items are first added free and then inserted, and the tests check the rules on that:
 * one place for each item, no menu inside another, no submenu inside itself. Further tests read
 * and set what each kind has, search by id, activate, close, and choose the window's bar. Most of
 * them start from a fresh `Window`, a small prepared tree, so the ids in the expected messages are
 * the ones listed there. No plugin, host or desktop takes part.
 */
#include "menu/menu_tree.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace webshell;
using namespace webshell::plugins;

// Fields other than kind and text keep their defaults, so the item has no id, handler or
// accelerator unless a test sets one.
ItemSpec spec(ItemKind kind, std::string text = {}) {
    ItemSpec made;
    made.kind = kind;
    made.text = std::move(text);
    return made;
}

// Its text stays empty. The usual texts and accelerators of predefined items come from reading
// options, which these tests go round.
ItemSpec predefined(PredefinedItem item) {
    ItemSpec made = spec(ItemKind::Predefined);
    made.predefined = item;
    return made;
}

// A window's items, numbered as their resource ids would be:
//   1 menu        2 submenu "Edit"   3 item "Copy"   4 check item "Wrap"
//   5 icon item   6 separator        7 predefined Quit   8 submenu "Recent" (empty)
//   9 menu (empty)
// with 2 = [3, 4] inside 1 = [2, 5].
struct Window {
    Window() {
        tree.add(1, spec(ItemKind::Menu), nullptr);
        tree.add(2, spec(ItemKind::Submenu, "Edit"), nullptr);
        tree.add(3, spec(ItemKind::Normal, "Copy"), nullptr);
        tree.add(4, spec(ItemKind::Check, "Wrap"), nullptr);
        tree.add(5, spec(ItemKind::Icon, "Open"), nullptr);
        tree.add(6, predefined(PredefinedItem::Separator), nullptr);
        tree.add(7, predefined(PredefinedItem::Quit), nullptr);
        tree.add(8, spec(ItemKind::Submenu, "Recent"), nullptr);
        tree.add(9, spec(ItemKind::Menu), nullptr);
        // `add` leaves an item in no menu; these two inserts build the nesting. Items 6 to 9 stay
        // free, so the tests have a separator, an action, an empty submenu and a second menu to
        // place.
        EXPECT_TRUE(tree.insert(2, 0, std::vector<ResourceId>{3, 4}));
        EXPECT_TRUE(tree.insert(1, 0, std::vector<ResourceId>{2, 5}));
    }

    std::vector<ResourceId> items(ResourceId menu) const {
        std::vector<ResourceId> rids;
        // The result is held in a local so that the list lives as long as the loop that walks it.
        // `menu` has to be a menu or a submenu, since the value is taken without a check.
        const auto items = tree.items(menu);
        for (const auto& item : items.value()) rids.push_back(item.rid);
        return rids;
    }

    MenuTree tree;
};

// Success becomes the empty string, so an empty text in the tables below means that the call
// worked.
std::string error_of(const Result<void>& result) { return result ? "" : result.error().message; }

// `remove_at` hands back the removed item, while the table wants a plain success or error. This
// drops the item and passes the error on.
Result<void> removed_at(MenuTree& tree, ResourceId menu, std::size_t position) {
    auto removed = tree.remove_at(menu, position);
    if (!removed) return removed.error();
    return {};
}

TEST(MenuTree, InsertRemoveAndTheirErrors) {
    using Ids = std::vector<ResourceId>;
    // One change to a fresh tree and what must hold afterwards. The two lists are given for
    // failing rows too, where they must be the starting ones.
    struct Case {
        std::string what;
        std::function<Result<void>(MenuTree&)> change;
        std::string error;  // empty: it succeeds
        Ids menu_1;         // the items of menu 1 afterwards
        Ids submenu_2;      // the items of submenu 2 afterwards
    };
    // Menu 1 starts as [2,5] and submenu 2 as [3,4]. Inserting [6,7] at 1 gives [2,6,7,5]. A
    // position equal to the number of items means the end, so 2 works for an insert into menu 1
    // and 3 does not; a removal needs an item there, so position 2 of submenu 2 is already out of
    // range. In the row with [7,3] the good item 7 stays out because 3 is refused: the list goes
    // in whole or not at all.
    const std::vector<Case> cases = {
        {"insert at the start", [](MenuTree& t) { return t.insert(1, 0, Ids{7}); }, "", {7, 2, 5}, {3, 4}},
        {"insert in the middle", [](MenuTree& t) { return t.insert(1, 1, Ids{6, 7}); }, "", {2, 6, 7, 5}, {3, 4}},
        {"insert at the end", [](MenuTree& t) { return t.insert(1, 2, Ids{7}); }, "", {2, 5, 7}, {3, 4}},
        {"insert a free submenu into a submenu", [](MenuTree& t) { return t.insert(2, 1, Ids{8}); }, "", {2, 5},
         {3, 8, 4}},
        {"insert after the end", [](MenuTree& t) { return t.insert(1, 3, Ids{7}); },
         "position 3 is out of range: menu 1 has 2 items", {2, 5}, {3, 4}},
        {"an item already in a menu", [](MenuTree& t) { return t.insert(1, 0, Ids{3}); },
         "menu item 3 is already in submenu 2; remove it from there first", {2, 5}, {3, 4}},
        {"the same item twice", [](MenuTree& t) { return t.insert(1, 0, Ids{7, 7}); }, "predefined menu item 7 is given twice",
         {2, 5}, {3, 4}},
        {"one bad item leaves the others out too", [](MenuTree& t) { return t.insert(1, 0, Ids{7, 3}); },
         "menu item 3 is already in submenu 2; remove it from there first", {2, 5}, {3, 4}},
        {"a menu inside a menu", [](MenuTree& t) { return t.insert(1, 0, Ids{9}); },
         "menu 9 cannot go inside another menu; use a submenu", {2, 5}, {3, 4}},
        {"a submenu inside itself", [](MenuTree& t) { return t.insert(8, 0, Ids{8}); }, "submenu 8 cannot go inside itself",
         {2, 5}, {3, 4}},
        {"into an item", [](MenuTree& t) { return t.insert(3, 0, Ids{7}); },
         "menu item 3 holds no items: only a menu or a submenu does", {2, 5}, {3, 4}},
        {"an unknown item", [](MenuTree& t) { return t.insert(1, 0, Ids{42}); },
         "resource id 42 is unknown or already closed", {2, 5}, {3, 4}},
        {"remove", [](MenuTree& t) { return t.remove(2, 3); }, "", {2, 5}, {4}},
        {"remove an item of another menu", [](MenuTree& t) { return t.remove(1, 3); }, "menu item 3 is not in menu 1",
         {2, 5}, {3, 4}},
        {"remove an item in no menu", [](MenuTree& t) { return t.remove(1, 7); }, "predefined menu item 7 is not in menu 1",
         {2, 5}, {3, 4}},
        {"remove at the start", [](MenuTree& t) { return removed_at(t, 2, 0); }, "", {2, 5}, {4}},
        {"remove at the end", [](MenuTree& t) { return removed_at(t, 1, 1); }, "", {2}, {3, 4}},
        {"remove past the end", [](MenuTree& t) { return removed_at(t, 2, 2); },
         "position 2 is out of range: submenu 2 has 2 items", {2, 5}, {3, 4}},
        {"remove from an empty submenu", [](MenuTree& t) { return removed_at(t, 8, 0); },
         "position 0 is out of range: submenu 8 has 0 items", {2, 5}, {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each row, so a change in one cannot reach the next and rows can be moved
        // freely.
        Window window;
        EXPECT_EQ(error_of(c.change(window.tree)), c.error);
        EXPECT_EQ(window.items(1), c.menu_1);
        EXPECT_EQ(window.items(2), c.submenu_2);
    }
}

TEST(MenuTree, ASubmenuCannotGoInsideWhatItHolds) {
    Window window;
    // Edit starts inside menu 1, and an item that has a place is refused for that. It is freed so
    // that the loop remains as the reason.
    ASSERT_TRUE(window.tree.remove(1, 2));                              // Edit is free again
    ASSERT_TRUE(window.tree.insert(2, 0, std::vector<ResourceId>{8}));  // Recent inside Edit
    // 2 holds 8, so putting 2 into 8 would make a ring with no top, and a walk through it would
    // not end.
    EXPECT_EQ(error_of(window.tree.insert(8, 0, std::vector<ResourceId>{2})),
              "submenu 2 cannot go inside submenu 8, which is inside it");
    // Gives the same answer as `insert` without changing the tree, so a caller can ask before it
    // makes anything.
    EXPECT_EQ(error_of(window.tree.check_adoptable(8, std::vector<ResourceId>{2})),
              "submenu 2 cannot go inside submenu 8, which is inside it");
    // 0 is the id of no item in this tree and stands for a menu still to be made. Such a menu
    // holds nothing yet, so no ring can come about.
    EXPECT_TRUE(window.tree.check_adoptable(0, std::vector<ResourceId>{2})) << "a new menu can take it";
}

TEST(MenuTree, WhatEachKindHas) {
    // The first two texts are a value or an error. The last three are the errors of setters, where
    // empty means that the setter worked.
    struct Case {
        ResourceId rid;
        std::string text;     // text(), or its error
        std::string checked;  // checked(), or its error
        std::string accelerator;
        std::string icon;
        std::string enabled;
    };
    // A separator is a predefined item too, yet it refuses what Quit accepts: text, accelerator
    // and enabling. Quit's text is empty because `predefined` sets none. The unknown id 42 gives
    // the same error from each call.
    const std::vector<Case> cases = {
        {1, "menu 1 has no text", "menu 1 is not a check menu item", "menu 1 cannot have an accelerator",
         "menu 1 is not an icon menu item", "menu 1 cannot be enabled or disabled"},
        {2, "Edit", "submenu 2 is not a check menu item", "submenu 2 cannot have an accelerator",
         "submenu 2 is not an icon menu item", ""},
        {3, "Copy", "menu item 3 is not a check menu item", "", "menu item 3 is not an icon menu item", ""},
        {4, "Wrap", "false", "", "check menu item 4 is not an icon menu item", ""},
        {5, "Open", "icon menu item 5 is not a check menu item", "", "", ""},
        {6, "separator 6 has no text", "separator 6 is not a check menu item", "separator 6 cannot have an accelerator",
         "separator 6 is not an icon menu item", "separator 6 cannot be enabled or disabled"},
        {7, "", "predefined menu item 7 is not a check menu item", "", "predefined menu item 7 is not an icon menu item", ""},
        {42, "resource id 42 is unknown or already closed", "resource id 42 is unknown or already closed",
         "resource id 42 is unknown or already closed", "resource id 42 is unknown or already closed",
         "resource id 42 is unknown or already closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rid);
        Window window;
        MenuTree& tree = window.tree;
        const auto text = tree.text(c.rid);
        EXPECT_EQ(text ? *text : text.error().message, c.text);
        const auto checked = tree.checked(c.rid);
        EXPECT_EQ(checked ? (*checked ? "true" : "false") : checked.error().message, c.checked);
        // The value does not matter here, just whether the kind accepts one; a null icon below
        // does the same job for `set_icon`.
        EXPECT_EQ(error_of(tree.set_accelerator(c.rid, parse_accelerator("Ctrl+K").value())), c.accelerator);
        EXPECT_EQ(error_of(tree.set_icon(c.rid, nullptr)), c.icon);
        EXPECT_EQ(error_of(tree.set_enabled(c.rid, false)), c.enabled);
        // Where disabling worked, it must also be readable. For the other kinds there is no value
        // to ask for.
        if (c.enabled.empty()) {
            EXPECT_FALSE(tree.enabled(c.rid).value());
        }
    }
}

TEST(MenuTree, SettersChangeWhatTheItemShows) {
    Window window;
    MenuTree& tree = window.tree;
    ASSERT_TRUE(tree.set_text(3, "Copy All"));
    ASSERT_TRUE(tree.set_checked(4, true));
    ASSERT_TRUE(tree.set_accelerator(3, parse_accelerator("CmdOrCtrl+Shift+C").value()));
    auto image = std::make_shared<const Image>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    ASSERT_TRUE(tree.set_icon(5, image));

    // The view is built after the setters and shows the state of this moment. `edit` refers into
    // it, so `menu` has to stay alive as long as `edit` is used.
    const MenuView menu = tree.view(1);
    // Sizes are checked fatally before the lists are indexed, as an index past the end of a vector
    // is undefined behaviour.
    ASSERT_EQ(menu.items.size(), 2u);
    const MenuView& edit = menu.items[0];
    EXPECT_EQ(edit.rid, 2u);
    ASSERT_EQ(edit.items.size(), 2u);
    EXPECT_EQ(edit.items[0].looks.text, "Copy All");
    EXPECT_EQ(describe(*edit.items[0].looks.accelerator), "Control+Shift+C");
    EXPECT_TRUE(edit.items[1].looks.checked);
    // Compares pointers, not pixels: the view must carry the very image that was set.
    EXPECT_EQ(menu.items[1].looks.icon, image);

    // An empty optional and a null pointer take the accelerator and the icon away. The result is
    // read from the tree, since the view above still has the old values.
    ASSERT_TRUE(tree.set_accelerator(3, std::nullopt));
    ASSERT_TRUE(tree.set_icon(5, nullptr));
    EXPECT_FALSE(tree.looks(3).accelerator);
    EXPECT_EQ(tree.looks(5).icon, nullptr);
}

TEST(MenuTree, FindLooksThroughSubmenusDepthFirst) {
    // Uses a tree of its own, as two items need the same id: 1 holds [2,4,5] and 2 holds [3], with
    // "save" on both 3 and 4.
    MenuTree tree;
    auto with_id = [](ItemKind kind, std::string id) {
        ItemSpec made = spec(kind);
        made.id = std::move(id);
        return made;
    };
    tree.add(1, spec(ItemKind::Menu), nullptr);
    tree.add(2, with_id(ItemKind::Submenu, "file"), nullptr);
    tree.add(3, with_id(ItemKind::Normal, "save"), nullptr);
    tree.add(4, with_id(ItemKind::Normal, "save"), nullptr);
    tree.add(5, spec(ItemKind::Normal), nullptr);
    ASSERT_TRUE(tree.insert(2, 0, std::vector<ResourceId>{3}));
    ASSERT_TRUE(tree.insert(1, 0, std::vector<ResourceId>{2, 4, 5}));

    // The search meets 2, then what 2 holds, then 4, so "save" gives 3 although 4 sits higher up
    // in the tree.
    EXPECT_EQ(tree.find(1, "save").value()->rid, 3u) << "the one inside the submenu comes first";
    EXPECT_EQ(tree.find(1, "file").value()->rid, 2u);
    EXPECT_EQ(tree.find(1, "5").value()->rid, 5u) << "an item without an id has its resource id";
    // Not finding an id is a success with an empty value. An error is kept for asking something
    // that cannot hold items, as in the last check.
    EXPECT_FALSE(tree.find(1, "missing").value());
    EXPECT_FALSE(tree.find(2, "5").value()) << "only below the menu asked";
    EXPECT_EQ(tree.find(3, "x").error().message, "menu item 3 holds no items: only a menu or a submenu does");
}

TEST(MenuTree, ActivationTogglesChecksAndFindsTheNearestHandler) {
    Window window;
    MenuTree& tree = window.tree;
    ItemSpec handled = spec(ItemKind::Normal, "Handled");
    handled.id = "own";
    handled.handler = 9;
    tree.add(10, handled, nullptr);
    tree.add(11, spec(ItemKind::Normal, "Loose"), nullptr);
    // Edit becomes [10,3,4]. Neither Edit nor menu 1 has a handler, so 10 can be heard through its
    // own alone. Menu 12 is the opposite case: it has handler 5, and its item 13 has none.
    ASSERT_TRUE(tree.insert(2, 0, std::vector<ResourceId>{10}));
    ItemSpec menu_with_handler = spec(ItemKind::Menu);
    menu_with_handler.handler = 5;
    tree.add(12, menu_with_handler, nullptr);
    tree.add(13, spec(ItemKind::Check, "Inner"), nullptr);
    ASSERT_TRUE(tree.insert(12, 0, std::vector<ResourceId>{13}));
    ASSERT_TRUE(tree.insert(1, 0, std::vector<ResourceId>{7}));

    auto own = tree.activate(10);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->id, "own");
    EXPECT_EQ(own->handler, 9u);

    // The search for a handler goes from the item to what holds it: 13 has none, so 12 answers
    // with 5. The check mark is turned by the activation itself, and `toggled` reports it.
    auto inner = tree.activate(13);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->handler, 5u) << "the menu's handler hears of its items";
    EXPECT_TRUE(inner->toggled);
    EXPECT_TRUE(tree.checked(13).value());
    ASSERT_TRUE(tree.activate(13));
    EXPECT_FALSE(tree.checked(13).value()) << "a second activation unchecks it";

    // Item 11 is in no menu and has no handler. It still activates; there is just no one to tell,
    // which differs from the empty results at the end.
    auto unheard = tree.activate(11);
    ASSERT_TRUE(unheard);
    EXPECT_FALSE(unheard->handler);

    auto quit = tree.activate(7);
    // A predefined item reports an action, which the caller has to carry out.
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->action, PredefinedItem::Quit);

    ASSERT_TRUE(tree.set_enabled(3, false));
    // Nothing comes of activating a menu, a submenu, the item disabled just above, a separator or
    // an unknown id.
    for (const ResourceId nothing : {ResourceId{1}, ResourceId{2}, ResourceId{3}, ResourceId{6}, ResourceId{42}}) {
        EXPECT_FALSE(tree.activate(nothing)) << nothing;
    }
}

TEST(MenuTree, ClosingTakesTheItemAndWhatItHoldsOutOfTheTree) {
    Window window;
    MenuTree& tree = window.tree;
    ASSERT_TRUE(tree.check_window_menu(1));
    // Answers the menu that was the bar before, and there was none.
    EXPECT_EQ(tree.set_window_menu(1), std::nullopt);

    // The closed item comes first in the list, then what it held. `parent` names the menu that
    // lost an item, so a caller knows which one changed.
    const auto closed = tree.close(2);
    EXPECT_EQ(closed.removed, (std::vector<ResourceId>{2, 3, 4}));
    EXPECT_EQ(closed.parent, 1u);
    EXPECT_EQ(window.items(1), std::vector<ResourceId>{5});
    EXPECT_FALSE(tree.contains(3));
    // Closing something inside the bar's menu leaves the bar in place.
    EXPECT_EQ(tree.window_menu(), 1u);

    // Closing an id that is already gone is no error and gives an empty list, so a caller may
    // close a submenu and then its items one by one.
    EXPECT_TRUE(tree.close(3).removed.empty()) << "closed already, with its submenu";
    // Item 5 is all that menu 1 still held, as submenu 2 went earlier. The tree lets go of the bar
    // in the same step and does not keep the id of a closed menu.
    EXPECT_EQ(tree.close(1).removed, (std::vector<ResourceId>{1, 5}));
    EXPECT_EQ(tree.window_menu(), std::nullopt) << "the bar's menu is gone";
}

TEST(MenuTree, WindowMenuAndPopupRules) {
    Window window;
    MenuTree& tree = window.tree;
    EXPECT_EQ(error_of(tree.check_window_menu(2)), "submenu 2 cannot be a window's menu bar; only a menu can");
    EXPECT_EQ(error_of(tree.check_window_menu(42)), "resource id 42 is unknown or already closed");
    EXPECT_EQ(tree.set_window_menu(1), std::nullopt);
    EXPECT_EQ(tree.set_window_menu(1), std::nullopt) << "setting the same menu again answers no other";
    // Replacing the bar answers the old menu, 1. Setting the same one again, just above, answers
    // nothing, so a caller is not told that a menu still in use was replaced.
    EXPECT_EQ(tree.set_window_menu(9), 1u);
    EXPECT_EQ(tree.window_menu(), 9u);

    EXPECT_TRUE(tree.check_popup(1));
    EXPECT_TRUE(tree.check_popup(2));
    // An empty menu may be a window's bar, as 9 is here, but it cannot pop up.
    EXPECT_EQ(error_of(tree.check_popup(9)), "menu 9 has no items to show");
    EXPECT_EQ(error_of(tree.check_popup(3)), "menu item 3 cannot pop up; only a menu or a submenu can");
}

}  // namespace
