// One window's menus and items: which holds which, what each shows, which menu is the window's
// menu bar, and every rule about changing them. Items are known by their resource ids; the tree
// holds no widgets and no resources of its own.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "menu/menu_items.hpp"
#include "webshell/image.hpp"

namespace webshell::plugins {

// What an item shows.
struct ItemLooks {
    ItemKind kind = ItemKind::Normal;
    std::optional<PredefinedItem> predefined;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const Image> icon;
};

// A menu or item with everything it holds, as the desktop builds widgets from it.
struct MenuView {
    ResourceId rid = 0;
    ItemLooks looks;
    std::vector<MenuView> items;
};

// An item as the page learns of it: {rid, id, kind}.
struct ItemSummary {
    ResourceId rid = 0;
    std::string id;
    ItemKind kind = ItemKind::Normal;
};

// What the activation of an item asks for: the page hears of it, or the shell acts.
struct Activation {
    std::string id;
    std::optional<ChannelId> handler;        // the nearest handler from the item up to its menu
    std::optional<PredefinedItem> action;    // a predefined item: the shell's action instead
    bool toggled = false;                    // a check item changed its checked state
};

class MenuTree {
public:
    // Adds a new item, in no menu yet. `icon` is the image that the item description's icon id names.
    void add(ResourceId rid, const ItemSpec& spec, std::shared_ptr<const Image> icon);
    [[nodiscard]] bool contains(ResourceId rid) const;

    // Whether `items` may all go into `menu` (0: into a menu that is being made): each exists,
    // is not a menu, is in no menu yet, is given once, and is neither `menu` nor holds it.
    Result<void> check_adoptable(ResourceId menu, std::span<const ResourceId> items) const;
    // Whether `position` is a place to insert into `menu`: 0 to the number of its items.
    Result<void> check_insert_position(ResourceId menu, std::size_t position) const;
    // Puts `items` into `menu` at `position`, in order, after the two checks above.
    Result<void> insert(ResourceId menu, std::size_t position, std::span<const ResourceId> items);
    // Takes `item` out of `menu`; it stays an item of the window, in no menu.
    Result<void> remove(ResourceId menu, ResourceId item);
    // Takes the item at `position` out of `menu` and gives its id.
    Result<ResourceId> remove_at(ResourceId menu, std::size_t position);

    Result<std::size_t> item_count(ResourceId menu) const;
    Result<std::vector<ItemSummary>> items(ResourceId menu) const;
    // The first item with that id in `menu` or below it, depth first.
    Result<std::optional<ItemSummary>> find(ResourceId menu, std::string_view id) const;
    [[nodiscard]] ItemSummary summary(ResourceId rid) const;
    // "menu 3", "check menu item 5".
    [[nodiscard]] std::string describe(ResourceId rid) const;

    Result<std::string> text(ResourceId rid) const;
    Result<void> set_text(ResourceId rid, std::string text);
    Result<bool> enabled(ResourceId rid) const;
    Result<void> set_enabled(ResourceId rid, bool enabled);
    Result<bool> checked(ResourceId rid) const;
    Result<void> set_checked(ResourceId rid, bool checked);
    Result<void> set_accelerator(ResourceId rid, std::optional<Accelerator> accelerator);
    // An icon item's image; nullptr takes it away.
    Result<void> set_icon(ResourceId rid, std::shared_ptr<const Image> icon);

    // Only a menu can be a window's menu bar.
    Result<void> check_window_menu(ResourceId rid) const;
    // Makes `rid` the window's menu bar and gives the menu that was it before, if another one.
    std::optional<ResourceId> set_window_menu(ResourceId rid);
    [[nodiscard]] std::optional<ResourceId> window_menu() const { return window_menu_; }
    // A menu or submenu with at least one item can pop up.
    Result<void> check_popup(ResourceId rid) const;

    // The item was activated (clicked, or its accelerator pressed). Nothing for an item that
    // cannot be activated: unknown, disabled, a menu, a submenu or a separator. A check item
    // toggles its checked state.
    std::optional<Activation> activate(ResourceId rid);

    struct Closed {
        std::vector<ResourceId> removed;  // the item and everything it held, that first
        ResourceId parent = 0;            // the menu it was in, or 0
    };
    // Takes the item out of its menu and out of the tree with everything it holds. An unknown
    // id removes nothing.
    Closed close(ResourceId rid);

    // Whether `item` is `menu` or somewhere below it.
    [[nodiscard]] bool holds(ResourceId menu, ResourceId item) const;
    [[nodiscard]] MenuView view(ResourceId rid) const;
    [[nodiscard]] const ItemLooks& looks(ResourceId rid) const;

private:
    struct Node {
        ItemLooks looks;
        std::string id;
        std::optional<ChannelId> handler;
        ResourceId parent = 0;
        std::vector<ResourceId> children;
    };

    Result<const Node*> node(ResourceId rid) const;
    Result<Node*> node(ResourceId rid);
    // The node, when it has `feature`; otherwise an error that says what it lacks.
    Result<const Node*> node_with(ResourceId rid, Feature feature) const;
    Result<Node*> node_with(ResourceId rid, Feature feature);
    // One part of an item's looks, for items that have `feature`.
    template <typename Field>
    Result<Field> looks_field(ResourceId rid, Feature feature, Field ItemLooks::*field) const;
    template <typename Field>
    Result<void> set_looks_field(ResourceId rid, Feature feature, Field ItemLooks::*field, Field value);
    Result<void> check_adoptable_item(ResourceId menu, ResourceId item) const;
    void collect(ResourceId rid, std::vector<ResourceId>& into) const;
    void detach(ResourceId rid);

    std::map<ResourceId, Node> nodes_;
    std::optional<ResourceId> window_menu_;
};

}  // namespace webshell::plugins
