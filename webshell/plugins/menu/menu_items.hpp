// What a menu is made of: the kinds of items, the predefined items the shell knows, what each
// kind has (text, a checked state, ...), and the description of a new item as a page gives it
// (to "new", or inline among a menu's items).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "global_shortcut/accelerator.hpp"
#include "webshell/args.hpp"
#include "webshell/resources.hpp"
#include "webshell/result.hpp"

namespace webshell::plugins {

// The kinds of the menu group's resources, named in arguments and answers by kind_name().
enum class ItemKind : std::uint8_t {
    Menu,        // "Menu": a top-level menu: a window's menu bar or a pop-up; never inside another
    Submenu,     // "Submenu": an item with text that opens the items it holds
    Normal,      // "MenuItem": an item with text whose activation the page hears of
    Check,       // "Check": a normal item with a checked state that activation toggles
    Icon,        // "Icon": a normal item with an image before its text
    Predefined,  // "Predefined": an item whose action the shell performs (a separator, Copy, Quit, ...)
};

// The predefined items and what they do when activated.
enum class PredefinedItem : std::uint8_t {
    Separator,    // a line between items; never activated
    Copy,         // the web view's editing commands
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,     // the window: minimize it
    Maximize,     // maximize it, or restore it when it is maximized
    Fullscreen,   // enter full screen, or leave it
    CloseWindow,  // close it
    Quit,         // close every window of the shell, which ends the program
};

std::string_view kind_name(ItemKind kind);
std::string_view predefined_name(PredefinedItem item);

// What an item of some kind has, besides its id.
enum class Feature : std::uint8_t { Text, Enabled, Checked, Accelerator, Icon, Items };

// Whether an item of `kind` (and, for a predefined one, `predefined`) has `feature`.
bool has_feature(ItemKind kind, std::optional<PredefinedItem> predefined, Feature feature);

// What an item is called in error texts and as a resource's kind: "menu", "check menu item",
// "separator".
std::string_view item_noun(ItemKind kind, std::optional<PredefinedItem> predefined);

// How errors name a resource of the group: "menu 3", "check menu item 5", "separator 7".
std::string describe_item(ItemKind kind, std::optional<PredefinedItem> predefined, ResourceId rid);

// The error for using `feature` on an item that lacks it: "menu 3 has no text",
// "menu item 5 is not a check menu item".
Error missing_feature(const std::string& item, Feature feature);

struct MenuEntry;

// A new item (or menu), with the kind's defaults filled in.
struct ItemSpec {
    ItemKind kind = ItemKind::Normal;
    std::optional<PredefinedItem> predefined;  // for kind Predefined
    std::optional<std::string> id;             // left out: the resource id in decimal
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::optional<ResourceId> icon;  // an image resource of the window
    std::vector<MenuEntry> items;    // Menu and Submenu only
    std::optional<ChannelId> handler;
};

// One entry of a menu's items: an existing item by its resource id, or a new one.
struct MenuEntry {
    std::variant<ResourceId, ItemSpec> item;
};

// Reads the options of a new item of `kind` ({id?, text?, enabled?, checked?, accelerator?,
// icon?, item?, items?}; `item` names a predefined item and is required for one). An option the
// kind does not have is an error; keys it does not know are ignored. A predefined item gets its
// usual text and accelerator unless the options give others (an accelerator of null: none).
Result<ItemSpec> read_item_spec(ItemKind kind, const nlohmann::json& options);

// Gives the new item the channel that hears of activations in it; a predefined item takes
// none (the shell performs its action).
Result<void> set_handler(ItemSpec& spec, std::optional<Channel> handler);

// The default menu of this platform: File (Close Window, Quit), Edit (Undo, Redo, Cut, Copy,
// Paste, Select All), View (Full Screen) and Window (Minimize, Maximize).
ItemSpec default_menu_spec();

}  // namespace webshell::plugins

namespace webshell {

// "Menu", "MenuItem", "Submenu", "Check", "Icon" or "Predefined".
template <>
struct ArgReader<plugins::ItemKind> {
    static Result<plugins::ItemKind> read(const nlohmann::json& value);
};

// "Separator", "Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo", "Minimize", "Maximize",
// "Fullscreen", "CloseWindow" or "Quit".
template <>
struct ArgReader<plugins::PredefinedItem> {
    static Result<plugins::PredefinedItem> read(const nlohmann::json& value);
};

// An accelerator text such as "CmdOrCtrl+Shift+S".
template <>
struct ArgReader<plugins::Accelerator> {
    static Result<plugins::Accelerator> read(const nlohmann::json& value);
};

// A resource id, or an object {kind?, handler?, ...options} describing a new item (kind
// "MenuItem" when left out).
template <>
struct ArgReader<plugins::MenuEntry> {
    static Result<plugins::MenuEntry> read(const nlohmann::json& value);
};

// One entry, or an array of them; an error names the entry: "item 2: ...".
template <>
struct ArgReader<std::vector<plugins::MenuEntry>> {
    static Result<std::vector<plugins::MenuEntry>> read(const nlohmann::json& value);
};

}  // namespace webshell
