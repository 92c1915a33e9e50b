/*
 * Checks how the JSON a page sends is read into an `ItemSpec`, and which text comes back when it
 * cannot be read. Each table row reads its kind with `ArgReader`, passes kind and options to
 * `read_item_spec`, and compares one JSON value: the spec written out by `spec_json`, or the error
 * message. The same writer turns the default menu into lines that can be compared at a glance. No
 * menu is built or shown here, so a rid inside a spec is just a number.
 */
#include "menu/menu_items.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace webshell;
using namespace webshell::plugins;

// What a test compares of a spec: everything, with the entries as rids or nested specs.
json spec_json(const ItemSpec& spec) {
    // Kind and text are written every time, other fields when they differ from the default:
    // `enabled` when false, `checked` when true, `items` when there are some. Expected values must
    // follow this, so a row with `"enabled": true` in it could not match.
    json items = json::array();
    for (const auto& entry : spec.items) {
        // An entry is either the rid of an existing item, written as a number, or a new item
        // described in place, written as a nested object by the same function.
        if (const auto* rid = std::get_if<ResourceId>(&entry.item)) {
            items.push_back(*rid);
        } else {
            items.push_back(spec_json(std::get<ItemSpec>(entry.item)));
        }
    }
    json described = {{"kind", kind_name(spec.kind)}, {"text", spec.text}};
    if (spec.predefined) described["item"] = predefined_name(*spec.predefined);
    if (spec.id) described["id"] = *spec.id;
    if (!spec.enabled) described["enabled"] = false;
    if (spec.checked) described["checked"] = true;
    if (spec.accelerator) described["accelerator"] = describe(*spec.accelerator);
    if (spec.icon) described["icon"] = *spec.icon;
    if (spec.handler) described["handler"] = *spec.handler;
    if (!items.empty()) described["items"] = items;
    return described;
}

TEST(MenuItemSpec, OptionsByKind) {
    struct Case {
        json kind;
        json options;
        json expected;  // the item description read, or the error text
    };
    // An option that belongs to another kind is an error, while an unknown key such as `extra` is
    // passed over. Null options count as none. A Predefined item brings its own text and
    // accelerator: Copy gets Control+C, a given accelerator replaces the default, and null removes
    // it, as for Quit. Errors inside a list name the place, so a bad second entry starts with
    // "field `items`: item 1:".
    const std::vector<Case> cases = {
        {"MenuItem", json::object(), {{"kind", "MenuItem"}, {"text", ""}}},
        {"MenuItem", nullptr, {{"kind", "MenuItem"}, {"text", ""}}},
        {"MenuItem",
         {{"id", "save"}, {"text", "Save"}, {"enabled", false}, {"accelerator", "CmdOrCtrl+shift+s"}, {"extra", 1}},
         {{"kind", "MenuItem"}, {"id", "save"}, {"text", "Save"}, {"enabled", false}, {"accelerator", "Control+Shift+S"}}},
        {"Check", {{"text", "Wrap"}, {"checked", true}}, {{"kind", "Check"}, {"text", "Wrap"}, {"checked", true}}},
        {"Icon", {{"text", "Open"}, {"icon", 4}}, {{"kind", "Icon"}, {"text", "Open"}, {"icon", 4}}},
        {"Submenu", {{"text", "File"}, {"items", 3}}, {{"kind", "Submenu"}, {"text", "File"}, {"items", {3}}}},
        {"Menu",
         {{"items", {1, {{"text", "A"}}, {{"kind", "Check"}, {"handler", "__CHANNEL__:4"}}}}},
         {{"kind", "Menu"},
          {"text", ""},
          {"items", {1, {{"kind", "MenuItem"}, {"text", "A"}}, {{"kind", "Check"}, {"text", ""}, {"handler", 4}}}}}},
        {"Predefined", {{"item", "Copy"}},
         {{"kind", "Predefined"}, {"item", "Copy"}, {"text", "Copy"}, {"accelerator", "Control+C"}}},
        {"Predefined", {{"item", "Redo"}, {"text", "Again"}, {"accelerator", "Ctrl+Y"}},
         {{"kind", "Predefined"}, {"item", "Redo"}, {"text", "Again"}, {"accelerator", "Control+Y"}}},
        {"Predefined", {{"item", "Quit"}, {"accelerator", nullptr}},
         {{"kind", "Predefined"}, {"item", "Quit"}, {"text", "Quit"}}},
        {"Predefined", {{"item", "Separator"}}, {{"kind", "Predefined"}, {"item", "Separator"}, {"text", ""}}},
        // options a kind does not have
        {"MenuItem", {{"checked", true}}, "a MenuItem takes no option `checked`"},
        {"MenuItem", {{"icon", 2}}, "a MenuItem takes no option `icon`"},
        {"MenuItem", {{"items", json::array()}}, "a MenuItem takes no option `items`"},
        {"MenuItem", {{"item", "Copy"}}, "a MenuItem takes no option `item`"},
        {"Menu", {{"text", "Main"}}, "a Menu takes no option `text`"},
        {"Menu", {{"enabled", true}}, "a Menu takes no option `enabled`"},
        {"Submenu", {{"accelerator", "F1"}}, "a Submenu takes no option `accelerator`"},
        {"Predefined", {{"item", "Separator"}, {"text", "-"}}, "a Predefined Separator takes no option `text`"},
        {"Predefined", {{"item", "Copy"}, {"checked", false}}, "a Predefined Copy takes no option `checked`"},
        {"Predefined", json::object(), "a Predefined item needs the option `item`"},
        // values that do not read
        {"Predefined", {{"item", "Services"}},
         "field `item`: unknown variant `Services`, expected one of `Separator`, `Copy`, `Cut`, `Paste`, `SelectAll`, "
         "`Undo`, `Redo`, `Minimize`, `Maximize`, `Fullscreen`, `CloseWindow`, `Quit`"},
        {"MenuItem", {{"accelerator", "Ctrl+"}},
         "field `accelerator`: invalid shortcut `Ctrl+`: it has an empty part (the plus key is written `Plus`)"},
        {"MenuItem", {{"accelerator", 5}}, "field `accelerator`: invalid type: integer `5`, expected an accelerator string"},
        {"MenuItem", {{"text", 5}}, "field `text`: invalid type: integer `5`, expected a string"},
        {"MenuItem", "Save", "invalid type: string \"Save\", expected menu item options (a map)"},
        {"Menu", {{"items", {{{"kind", "Menu"}}}}},
         "field `items`: item 0: a Menu cannot go inside another menu; use a Submenu"},
        {"Menu", {{"items", {2, true}}},
         "field `items`: item 1: invalid type: boolean `true`, expected a resource id or a map describing a new item"},
        {"Menu", {{"items", {-1}}},
         "field `items`: item 0: invalid type: integer `-1`, expected a resource id or a map describing a new item"},
        {"Menu", {{"items", {{{"kind", "Predefined"}, {"item", "Quit"}, {"handler", "__CHANNEL__:3"}}}}},
         "field `items`: item 0: a Predefined item takes no handler: the shell performs its action"},
        {"Menu", {{"items", {{{"kind", "Tray"}}}}},
         "field `items`: item 0: field `kind`: unknown variant `Tray`, expected one of `Menu`, `Submenu`, `MenuItem`, "
         "`Check`, `Icon`, `Predefined`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.dump() + " " + c.options.dump());
        auto kind = ArgReader<ItemKind>::read(c.kind);
        // The kinds in the table are all valid names, so a failure here is a fault in the row or
        // in the kind reader; bad names have their own test below.
        ASSERT_TRUE(kind);
        auto spec = read_item_spec(*kind, c.options);
        // Success and failure become the same type of value, so one comparison catches a row that
        // reads when it should fail, and the other way round.
        EXPECT_EQ(spec ? spec_json(*spec) : json(spec.error().message), c.expected);
    }
}

TEST(MenuItemSpec, KindNamesReadBack) {
    // Takes each kind to its name and back. `Normal` is the one whose written name differs from
    // the enumerator: pages call it `MenuItem`.
    for (const auto kind : {ItemKind::Menu, ItemKind::Submenu, ItemKind::Normal, ItemKind::Check, ItemKind::Icon,
                            ItemKind::Predefined}) {
        EXPECT_EQ(ArgReader<ItemKind>::read(json(kind_name(kind))).value(), kind);
    }
    // Names are matched with their case, so "menu" is not "Menu".
    EXPECT_EQ(ArgReader<ItemKind>::read(json("menu")).error().message,
              "unknown variant `menu`, expected one of `Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`");
    EXPECT_EQ(ArgReader<ItemKind>::read(json(1)).error().message, "invalid type: integer `1`, expected a string");
}

TEST(MenuItemSpec, DefaultMenuHoldsThePlatformsUsualSubmenus) {
    const json menu = spec_json(default_menu_spec());
    EXPECT_EQ(menu["kind"], "Menu");
    std::vector<std::string> outline;
    // Each submenu becomes one line, its text and then its items. `menu` is const, and reading a
    // missing key from const JSON with `[]` is not allowed, so this relies on each submenu holding
    // items, as `spec_json` leaves an empty list out, and on each item being a predefined one.
    for (const auto& submenu : menu["items"]) {
        std::string line = submenu["text"].get<std::string>() + ":";
        for (const auto& item : submenu["items"]) {
            line += " " + item["item"].get<std::string>();
            // Minimize and Maximize have no accelerator here, so the key has to be looked for
            // before it is read.
            if (item.contains("accelerator")) line += "(" + item["accelerator"].get<std::string>() + ")";
        }
        outline.push_back(line);
    }
    // Order counts, both of the submenus and of the items in them. A change to the default menu
    // has to be repeated here.
    EXPECT_EQ(outline, (std::vector<std::string>{
                           "File: CloseWindow(Control+W) Quit(Control+Q)",
                           "Edit: Undo(Control+Z) Redo(Control+Shift+Z) Separator Cut(Control+X) Copy(Control+C) "
                           "Paste(Control+V) Separator SelectAll(Control+A)",
                           "View: Fullscreen(F11)",
                           "Window: Minimize Maximize",
                       }));
}

}  // namespace
