/*
 * Keeps the menus and items of a window as nodes in a map, linked both ways by id: a parent lists
 * its children in order and each child names its parent, with 0 for none. Items are added loose
 * and then linked by insert(), which runs all its checks before it changes anything. The checks
 * keep the links a forest without cycles, and the upward walks and the recursive ones rely on that
 * to end. Accessors go through node_with(), which turns an unknown id or a missing feature into an
 * error, while helpers that use nodes_.at() expect an id already known to exist.
 */
#include "menu/menu_tree.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace webshell::plugins {
namespace {

// Both cases share one text because close() erases the node, which leaves no trace to tell them
// apart.
Error unknown_item(ResourceId rid) {
    return make_error("resource id " + std::to_string(rid) + " is unknown or already closed");
}

// Singular only for exactly one: "0 items", "1 item", "2 items".
std::string item_count_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " item" : " items");
}

Error position_out_of_range(std::size_t position, const std::string& menu, std::size_t count) {
    return make_error("position " + std::to_string(position) + " is out of range: " + menu + " has " +
                      item_count_text(count));
}

}  // namespace

// The new node has no parent and no children. The spec's `items` are not looked at here; they have
// to be added as items of their own and linked with insert(). The image comes in ready as `icon`,
// so the spec's icon id is not used either.
void MenuTree::add(ResourceId rid, const ItemSpec& spec, std::shared_ptr<const Image> icon) {
    Node node;
    node.looks = ItemLooks{.kind = spec.kind,
                           .predefined = spec.predefined,
                           .text = spec.text,
                           .enabled = spec.enabled,
                           .checked = spec.checked,
                           .accelerator = spec.accelerator,
                           .icon = std::move(icon)};
    // An item described without an id answers to its resource id: number 7 gets "7".
    node.id = spec.id.value_or(std::to_string(rid));
    node.handler = spec.handler;
    nodes_.insert_or_assign(rid, std::move(node));
}

bool MenuTree::contains(ResourceId rid) const { return nodes_.contains(rid); }

Result<const MenuTree::Node*> MenuTree::node(ResourceId rid) const {
    const auto found = nodes_.find(rid);
    if (found == nodes_.end()) return unknown_item(rid);
    // The pointer leads into a std::map, so it stays valid while other nodes come and go, until
    // this node itself is erased.
    return &found->second;
}

Result<MenuTree::Node*> MenuTree::node(ResourceId rid) {
    const auto found = nodes_.find(rid);
    if (found == nodes_.end()) return unknown_item(rid);
    return &found->second;
}

Result<const MenuTree::Node*> MenuTree::node_with(ResourceId rid, Feature feature) const {
    auto found = node(rid);
    if (!found) return found.error();
    const ItemLooks& looks = (*found)->looks;
    // Asks about the predefined item as well as the kind, since a separator lacks features that
    // other predefined items have.
    if (!has_feature(looks.kind, looks.predefined, feature)) return missing_feature(describe(rid), feature);
    return found;
}

Result<MenuTree::Node*> MenuTree::node_with(ResourceId rid, Feature feature) {
    // as_const picks the const overload, so the rule is written once. Casting the const away again
    // is valid because this overload runs on a non-const tree, whose nodes are not const either.
    auto found = std::as_const(*this).node_with(rid, feature);
    if (!found) return found.error();
    return const_cast<Node*>(*found);
}

std::string MenuTree::describe(ResourceId rid) const {
    // `this->` is needed because the local reference hides the method of the same name. The id
    // must exist: looks() uses at(), which throws for an unknown one.
    const ItemLooks& looks = this->looks(rid);
    return describe_item(looks.kind, looks.predefined, rid);
}

const ItemLooks& MenuTree::looks(ResourceId rid) const { return nodes_.at(rid).looks; }

bool MenuTree::holds(ResourceId menu, ResourceId item) const {
    // Climbs from the item towards its root, starting with the item itself, so holds(x, x) is true
    // for any x but 0. A parent of 0 ends the climb.
    for (ResourceId at = item; at != 0;) {
        if (at == menu) return true;
        const auto found = nodes_.find(at);
        if (found == nodes_.end()) return false;
        at = found->second.parent;
    }
    return false;
}

Result<void> MenuTree::check_adoptable_item(ResourceId menu, ResourceId item) const {
    auto found = node(item);
    if (!found) return found.error();
    // Tested before the parent and cycle rules so that the error names the real cause; holds()
    // would also be true for an item and itself.
    if (item == menu) return make_error(describe(item) + " cannot go inside itself");
    if ((*found)->looks.kind == ItemKind::Menu) {
        return make_error(describe(item) + " cannot go inside another menu; use a submenu");
    }
    if ((*found)->parent != 0) {
        return make_error(describe(item) + " is already in " + describe((*found)->parent) +
                          "; remove it from there first");
    }
    // Prevents cycles. If submenu 4 holds submenu 6, putting 4 into 6 climbs from 6, meets 4 and
    // is refused. A menu that is still being made (0) has nothing above it, so the test is
    // skipped.
    if (menu != 0 && holds(item, menu)) {
        return make_error(describe(item) + " cannot go inside " + describe(menu) + ", which is inside it");
    }
    return {};
}

Result<void> MenuTree::check_adoptable(ResourceId menu, std::span<const ResourceId> items) const {
    if (menu != 0) {
        if (auto target = node_with(menu, Feature::Items); !target) return target.error();
    }
    // The parent test cannot catch an item listed twice in one call, because parents are not set
    // until insert() has passed every check. The set catches it instead.
    std::set<ResourceId> seen;
    for (const ResourceId item : items) {
        if (auto adoptable = check_adoptable_item(menu, item); !adoptable) return adoptable;
        if (!seen.insert(item).second) return make_error(describe(item) + " is given twice");
    }
    return {};
}

Result<void> MenuTree::check_insert_position(ResourceId menu, std::size_t position) const {
    auto target = node_with(menu, Feature::Items);
    if (!target) return target.error();
    const std::size_t count = (*target)->children.size();
    // A position equal to the count is allowed and appends. With 3 items, 0 to 3 are fine and 4
    // gives "position 4 is out of range: menu 2 has 3 items" for menu 2.
    if (position > count) return position_out_of_range(position, describe(menu), count);
    return {};
}

Result<void> MenuTree::insert(ResourceId menu, std::size_t position, std::span<const ResourceId> items) {
    // Both checks finish before the first change, so a refused call leaves the tree as it was.
    if (auto placed = check_insert_position(menu, position); !placed) return placed;
    if (auto adoptable = check_adoptable(menu, items); !adoptable) return adoptable;
    auto& children = nodes_.at(menu).children;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
    // The other half of the link. The child list and the parent fields must change together, or
    // detach() and holds() would follow stale links.
    for (const ResourceId item : items) nodes_.at(item).parent = menu;
    return {};
}

Result<void> MenuTree::remove(ResourceId menu, ResourceId item) {
    auto target = node_with(menu, Feature::Items);
    if (!target) return target.error();
    auto found = node(item);
    if (!found) return found.error();
    // Only direct children count; an item deeper down has a different parent and is refused.
    if ((*found)->parent != menu) return make_error(describe(item) + " is not in " + describe(menu));
    detach(item);
    return {};
}

Result<ResourceId> MenuTree::remove_at(ResourceId menu, std::size_t position) {
    auto target = node_with(menu, Feature::Items);
    if (!target) return target.error();
    const auto& children = (*target)->children;
    // Stricter than inserting: the position must name an existing item, so one equal to the count
    // is out of range, and an empty menu has no valid position.
    if (position >= children.size()) return position_out_of_range(position, describe(menu), children.size());
    // Copied out first, because `children` refers to the live list that detach() is about to
    // shorten.
    const ResourceId item = children[position];
    detach(item);
    return item;
}

void MenuTree::detach(ResourceId rid) {
    Node& item = nodes_.at(rid);
    // An item in no menu is left alone, so close() can call this for top-level menus as well.
    if (item.parent == 0) return;
    // Erases by value, which takes out the one entry there is: the insertion checks keep an id
    // from being in a list twice or in two lists.
    std::erase(nodes_.at(item.parent).children, rid);
    item.parent = 0;
}

Result<std::size_t> MenuTree::item_count(ResourceId menu) const {
    auto target = node_with(menu, Feature::Items);
    if (!target) return target.error();
    return (*target)->children.size();
}

ItemSummary MenuTree::summary(ResourceId rid) const {
    const Node& item = nodes_.at(rid);
    return ItemSummary{rid, item.id, item.looks.kind};
}

// Lists direct children only, in the order shown.
Result<std::vector<ItemSummary>> MenuTree::items(ResourceId menu) const {
    auto target = node_with(menu, Feature::Items);
    if (!target) return target.error();
    std::vector<ItemSummary> summaries;
    for (const ResourceId child : (*target)->children) summaries.push_back(summary(child));
    return summaries;
}

Result<std::optional<ItemSummary>> MenuTree::find(ResourceId menu, std::string_view id) const {
    auto target = node_with(menu, Feature::Items);
    if (!target) return target.error();
    for (const ResourceId child : (*target)->children) {
        const Node& item = nodes_.at(child);
        // An item is compared before anything inside it, and a submenu is searched before its next
        // sibling. The menu the search starts from is not compared itself.
        if (item.id == id) return std::optional<ItemSummary>(summary(child));
        if (has_feature(item.looks.kind, item.looks.predefined, Feature::Items)) {
            auto inside = find(child, id);
            // Stops at a hit or an error; an empty result only means this submenu lacks the id,
            // and the loop goes on to the next child.
            if (!inside || inside->has_value()) return inside;
        }
    }
    return std::optional<ItemSummary>{};
}

// The getters differ only in the feature they need and the member they read, so both are
// parameters: text() passes Feature::Text and &ItemLooks::text. The result is a copy.
template <typename Field>
Result<Field> MenuTree::looks_field(ResourceId rid, Feature feature, Field ItemLooks::*field) const {
    auto item = node_with(rid, feature);
    if (!item) return item.error();
    return (*item)->looks.*field;
}

// The writing counterpart of looks_field(), with the same feature test; on an error the item keeps
// its old value.
template <typename Field>
Result<void> MenuTree::set_looks_field(ResourceId rid, Feature feature, Field ItemLooks::*field, Field value) {
    auto item = node_with(rid, feature);
    if (!item) return item.error();
    (*item)->looks.*field = std::move(value);
    return {};
}

Result<std::string> MenuTree::text(ResourceId rid) const { return looks_field(rid, Feature::Text, &ItemLooks::text); }

Result<void> MenuTree::set_text(ResourceId rid, std::string text) {
    return set_looks_field(rid, Feature::Text, &ItemLooks::text, std::move(text));
}

Result<bool> MenuTree::enabled(ResourceId rid) const { return looks_field(rid, Feature::Enabled, &ItemLooks::enabled); }

Result<void> MenuTree::set_enabled(ResourceId rid, bool enabled) {
    return set_looks_field(rid, Feature::Enabled, &ItemLooks::enabled, enabled);
}

Result<bool> MenuTree::checked(ResourceId rid) const { return looks_field(rid, Feature::Checked, &ItemLooks::checked); }

Result<void> MenuTree::set_checked(ResourceId rid, bool checked) {
    return set_looks_field(rid, Feature::Checked, &ItemLooks::checked, checked);
}

// An empty optional passes through like any other value and leaves the item without an
// accelerator.
Result<void> MenuTree::set_accelerator(ResourceId rid, std::optional<Accelerator> accelerator) {
    return set_looks_field(rid, Feature::Accelerator, &ItemLooks::accelerator, std::move(accelerator));
}

Result<void> MenuTree::set_icon(ResourceId rid, std::shared_ptr<const Image> icon) {
    return set_looks_field(rid, Feature::Icon, &ItemLooks::icon, std::move(icon));
}

Result<void> MenuTree::check_window_menu(ResourceId rid) const {
    auto item = node(rid);
    if (!item) return item.error();
    if ((*item)->looks.kind != ItemKind::Menu) {
        return make_error(describe(rid) + " cannot be a window's menu bar; only a menu can");
    }
    return {};
}

// Stores the id without testing it, so check_window_menu() has to come first. The result is empty
// both when there was no menu bar and when `rid` already was it.
std::optional<ResourceId> MenuTree::set_window_menu(ResourceId rid) {
    const auto previous = std::exchange(window_menu_, rid);
    if (previous == rid) return std::nullopt;
    return previous;
}

Result<void> MenuTree::check_popup(ResourceId rid) const {
    auto menu = node(rid);
    if (!menu) return menu.error();
    const ItemLooks& looks = (*menu)->looks;
    // Does not go through node_with(), so that the error can speak of popping up instead of
    // holding items.
    if (!has_feature(looks.kind, looks.predefined, Feature::Items)) {
        return make_error(describe(rid) + " cannot pop up; only a menu or a submenu can");
    }
    if ((*menu)->children.empty()) return make_error(describe(rid) + " has no items to show");
    return {};
}

std::optional<Activation> MenuTree::activate(ResourceId rid) {
    const auto found = nodes_.find(rid);
    if (found == nodes_.end()) return std::nullopt;
    Node& item = found->second;
    const ItemLooks& looks = item.looks;
    if (!looks.enabled || has_feature(looks.kind, looks.predefined, Feature::Items) ||
        looks.predefined == PredefinedItem::Separator) {
        return std::nullopt;
    }
    Activation activation;
    activation.id = item.id;
    // Returns before the handler search: the shell acts on a predefined item, so a handler on a
    // menu around it is not reported.
    if (looks.kind == ItemKind::Predefined) {
        activation.action = looks.predefined;
        return activation;
    }
    if (looks.kind == ItemKind::Check) {
        // The tree is already changed when the caller sees `toggled`, so checked() then gives the
        // new state.
        item.looks.checked = !item.looks.checked;
        activation.toggled = true;
    }
    // Climbs until a handler turns up: an item without one inside submenu 4 uses that of submenu
    // 4, or failing that the one of the menu above. If none has one, the handler stays empty but
    // the activation is still returned.
    for (ResourceId at = rid; at != 0 && !activation.handler; at = nodes_.at(at).parent) {
        activation.handler = nodes_.at(at).handler;
    }
    return activation;
}

// Adds the item before its children, which gives Closed::removed its order.
void MenuTree::collect(ResourceId rid, std::vector<ResourceId>& into) const {
    into.push_back(rid);
    for (const ResourceId child : nodes_.at(rid).children) collect(child, into);
}

MenuTree::Closed MenuTree::close(ResourceId rid) {
    Closed closed;
    if (!contains(rid)) return closed;
    // Read before detach(), which sets the parent to 0.
    closed.parent = nodes_.at(rid).parent;
    detach(rid);
    // The ids are gathered before any node is erased, since collect() needs the child lists to
    // find its way down.
    collect(rid, closed.removed);
    for (const ResourceId removed : closed.removed) nodes_.erase(removed);
    // Comparing with `rid` alone is enough for a menu bar that passed check_window_menu(): a Menu
    // never goes inside another item, so it cannot be among the other ids removed.
    if (window_menu_ == rid) window_menu_.reset();
    return closed;
}

// Copies the whole subtree by recursion, so later changes to the tree do not show in a view
// already made. Images are shared through their pointers, not duplicated. The id must exist.
MenuView MenuTree::view(ResourceId rid) const {
    const Node& item = nodes_.at(rid);
    MenuView view{rid, item.looks, {}};
    for (const ResourceId child : item.children) view.items.push_back(this->view(child));
    return view;
}

}  // namespace webshell::plugins
