// The built-in "menu" command group: menus and their items as resources of the calling window,
// shown as the window's menu bar or as pop-ups, with activations sent to the page's channels.
//
// Every menu and item is a resource of the window whose page made it, closed through
// "plugin:resources|close". Closing takes it out of the menu it is in, off the window's bar and
// out of any pop-up, and closes everything it holds with it.
#include <utility>

#include "menu/menu_desktop.hpp"
#include "webshell/plugins.hpp"

// {x, y}, numbers.
template <>
struct webshell::ArgReader<webshell::plugins::MenuPosition> {
    static Result<plugins::MenuPosition> read(const nlohmann::json& value) {
        using plugins::MenuPosition;
        return read_object<MenuPosition>(value, "a position {x, y}", field("x", &MenuPosition::x),
                                         field("y", &MenuPosition::y));
    }
};

namespace webshell::plugins {
namespace {

using nlohmann::json;

json summary_json(const ItemSummary& item) {
    return {{"rid", item.rid}, {"id", item.id}, {"kind", kind_name(item.kind)}};
}

// Every existing item that the entries name, those inside new submenus too, in order.
void collect_existing(const std::vector<MenuEntry>& entries, std::vector<ResourceId>& into) {
    for (const auto& entry : entries) {
        if (const auto* rid = std::get_if<ResourceId>(&entry.item)) {
            into.push_back(*rid);
        } else {
            collect_existing(std::get<ItemSpec>(entry.item).items, into);
        }
    }
}

// Every image that the new items among the entries (and inside them) name as their icon.
void collect_icons(const std::vector<MenuEntry>& entries, std::vector<ResourceId>& into) {
    for (const auto& entry : entries) {
        const auto* spec = std::get_if<ItemSpec>(&entry.item);
        if (spec == nullptr) continue;
        if (spec->icon) into.push_back(*spec->icon);
        collect_icons(spec->items, into);
    }
}

using Icons = std::map<ResourceId, std::shared_ptr<const Image>>;

class WindowMenus;

// The resource behind a menu's or item's id. Releasing it closes the item in the window's tree.
class MenuHandle final : public Resource {
public:
    static constexpr std::string_view kKind = "menu or menu item";

    MenuHandle(std::weak_ptr<WindowMenus> menus, std::string kind) : menus_(std::move(menus)), kind_(std::move(kind)) {}
    ~MenuHandle() override;
    [[nodiscard]] std::string_view kind() const override { return kind_; }

    ResourceId rid = 0;

private:
    std::weak_ptr<WindowMenus> menus_;
    std::string kind_;  // "menu", "check menu item", ...
};

// One window's menus: the tree, the resources that stand for its items, and the widgets that
// show them, kept in step.
class WindowMenus final : public std::enable_shared_from_this<WindowMenus> {
public:
    WindowMenus(std::string label, ResourceTable& table, MenuDesktop& desktop, PluginHost& host)
        : label_(std::move(label)), table_(table), desktop_(desktop), host_(host) {}

    [[nodiscard]] const MenuTree& tree() const { return tree_; }

    // The id names a menu or item of this window; otherwise the resource table's error.
    Result<ResourceId> known(ResourceId rid) const {
        if (auto handle = table_.get_as<MenuHandle>(rid); !handle) return handle.error();
        return rid;
    }

    // Makes a new item (and the items it describes inline) as resources of the window.
    Result<ResourceId> create(const ItemSpec& spec) {
        auto icons = check_entries(0, spec.items, spec.icon);
        if (!icons) return icons.error();
        return make(spec, *icons);
    }

    // Puts the entries into `menu` at `position` (nullopt: after its last item).
    Result<void> insert(ResourceId menu, std::optional<std::size_t> position, const std::vector<MenuEntry>& entries) {
        if (auto found = known(menu); !found) return found.error();
        auto count = tree_.item_count(menu);
        if (!count) return count.error();
        const std::size_t at = position.value_or(*count);
        if (auto placed = tree_.check_insert_position(menu, at); !placed) return placed;
        auto icons = check_entries(menu, entries, std::nullopt);
        if (!icons) return icons.error();
        auto items = make_entries(entries, *icons);
        if (!items) return items.error();
        if (auto inserted = tree_.insert(menu, at, *items); !inserted) return inserted;
        refresh_structure(menu);
        return {};
    }

    Result<void> remove(ResourceId menu, ResourceId item) {
        if (auto found = known(menu); !found) return found.error();
        if (auto found = known(item); !found) return found.error();
        if (auto removed = tree_.remove(menu, item); !removed) return removed;
        refresh_structure(menu);
        return {};
    }

    Result<ItemSummary> remove_at(ResourceId menu, std::size_t position) {
        if (auto found = known(menu); !found) return found.error();
        auto removed = tree_.remove_at(menu, position);
        if (!removed) return removed.error();
        refresh_structure(menu);
        return tree_.summary(*removed);
    }

    // Changes an item's looks through `change` (a MenuTree setter) and shows the change.
    template <typename Changer>
    Result<void> change_looks(ResourceId rid, Changer changer) {
        if (auto found = known(rid); !found) return found.error();
        if (auto changed = changer(tree_); !changed) return changed;
        desktop_.update(label_, rid, tree_.looks(rid));
        return {};
    }

    Result<std::optional<ResourceId>> set_window_menu(ResourceId rid) {
        if (auto found = known(rid); !found) return found.error();
        if (auto menu = tree_.check_window_menu(rid); !menu) return menu.error();
        if (auto shown = desktop_.show_bar(label_, tree_.view(rid)); !shown) return shown.error();
        return tree_.set_window_menu(rid);
    }

    Result<void> popup(ResourceId rid, std::optional<MenuPosition> at) {
        if (auto found = known(rid); !found) return found.error();
        if (auto menu = tree_.check_popup(rid); !menu) return menu;
        return desktop_.popup(label_, tree_.view(rid), at);
    }

    // The page's way of reading: looks the id up first.
    template <typename Reader>
    Result<json> read(ResourceId rid, Reader reader) const {
        if (auto found = known(rid); !found) return found.error();
        return reader(tree_);
    }

    void activated(ResourceId rid) {
        auto activation = tree_.activate(rid);
        if (!activation) return;
        if (activation->action) return desktop_.perform(label_, *activation->action);
        if (activation->toggled) desktop_.update(label_, rid, tree_.looks(rid));
        if (activation->handler) host_.send_channel(*activation->handler, activation->id);
    }

    // The resource of `rid` was released: the item leaves the tree and the widgets with
    // everything it held, whose resources are closed too.
    void closed(ResourceId rid) {
        if (!tree_.contains(rid)) return;  // closed with the menu that held it
        const auto closed = tree_.close(rid);
        for (const ResourceId removed : closed.removed) desktop_.forget(label_, removed);
        if (closed.parent != 0) refresh_structure(closed.parent);
        for (const ResourceId removed : closed.removed) {
            // Already out of the table when the whole table is cleared with its window.
            static_cast<void>(table_.close(removed));
        }
    }

private:
    // Checks, before anything is made, what the entries name: the existing items may go into
    // `menu` (0: a menu being made), the icons (and `icon`, a new item's own) are images of the
    // window. Gives the images.
    Result<Icons> check_entries(ResourceId menu, const std::vector<MenuEntry>& entries,
                                std::optional<ResourceId> icon) const {
        std::vector<ResourceId> existing;
        collect_existing(entries, existing);
        for (const ResourceId rid : existing) {
            if (auto found = known(rid); !found) return found.error();
        }
        if (auto adoptable = tree_.check_adoptable(menu, existing); !adoptable) return adoptable.error();
        std::vector<ResourceId> wanted;
        if (icon) wanted.push_back(*icon);
        collect_icons(entries, wanted);
        Icons icons;
        for (const ResourceId rid : wanted) {
            auto image = table_.get_as<Image>(rid);
            if (!image) return image.error();
            icons.emplace(rid, std::move(*image));
        }
        return icons;
    }

    // The entries' items, the new ones made.
    Result<std::vector<ResourceId>> make_entries(const std::vector<MenuEntry>& entries, const Icons& icons) {
        std::vector<ResourceId> items;
        for (const auto& entry : entries) {
            if (const auto* rid = std::get_if<ResourceId>(&entry.item)) {
                items.push_back(*rid);
                continue;
            }
            auto made = make(std::get<ItemSpec>(entry.item), icons);
            if (!made) return made.error();
            items.push_back(*made);
        }
        return items;
    }

    Result<ResourceId> make(const ItemSpec& spec, const Icons& icons) {
        auto handle = std::make_shared<MenuHandle>(weak_from_this(), std::string(item_noun(spec.kind, spec.predefined)));
        const ResourceId rid = table_.add(handle);
        handle->rid = rid;
        tree_.add(rid, spec, spec.icon ? icons.at(*spec.icon) : nullptr);
        if (spec.items.empty()) return rid;
        auto items = make_entries(spec.items, icons);
        if (!items) return items.error();
        if (auto inserted = tree_.insert(rid, 0, *items); !inserted) return inserted.error();
        return rid;
    }

    // Builds again every shown menu that holds `menu`.
    void refresh_structure(ResourceId menu) {
        for (const ResourceId shown : desktop_.shown_menus(label_)) {
            if (tree_.contains(shown) && tree_.holds(shown, menu)) desktop_.rebuild(label_, tree_.view(shown));
        }
    }

    std::string label_;
    ResourceTable& table_;
    MenuDesktop& desktop_;
    PluginHost& host_;
    MenuTree tree_;
};

MenuHandle::~MenuHandle() {
    if (auto menus = menus_.lock()) menus->closed(rid);
}

Error not_on_this_platform(const Invoke& call) {
    return make_error(command_name(call) + " is not supported on this platform: it exists only on macOS");
}

class MenuCommands final : public CommandPlugin<MenuCommands> {
public:
    static std::span<const Command<MenuCommands>> command_table() {
        static constexpr Command<MenuCommands> table[] = {
            {"new", &MenuCommands::new_item},
            {"create_default", &MenuCommands::create_default},
            {"append", &MenuCommands::append},
            {"prepend", &MenuCommands::prepend},
            {"insert", &MenuCommands::insert},
            {"remove", &MenuCommands::remove},
            {"remove_at", &MenuCommands::remove_at},
            {"items", &MenuCommands::items},
            {"get", &MenuCommands::get},
            {"text", &MenuCommands::text},
            {"set_text", &MenuCommands::set_text},
            {"is_enabled", &MenuCommands::is_enabled},
            {"set_enabled", &MenuCommands::set_enabled},
            {"is_checked", &MenuCommands::is_checked},
            {"set_checked", &MenuCommands::set_checked},
            {"set_accelerator", &MenuCommands::set_accelerator},
            {"set_icon", &MenuCommands::set_icon},
            {"popup", &MenuCommands::popup},
            {"set_as_window_menu", &MenuCommands::set_as_window_menu},
            {"set_as_app_menu", &MenuCommands::macos_only},
            {"set_as_help_menu_for_nsapp", &MenuCommands::macos_only},
            {"set_as_windows_menu_for_nsapp", &MenuCommands::macos_only},
        };
        return table;
    }

    explicit MenuCommands(std::shared_ptr<MenuDesktop> desktop) : desktop_(std::move(desktop)) {}

    [[nodiscard]] std::string_view name() const override { return "menu"; }

    Result<void> setup(PluginHost& host, const json*) override {
        host_ = &host;
        if (desktop_) desktop_->listen([this](const std::string& window_label, ResourceId item) {
            if (const auto found = windows_.find(window_label); found != windows_.end()) found->second->activated(item);
        });
        return {};
    }

private:
    // The calling window's menus.
    Result<WindowMenus*> menus(const Invoke& call) {
        if (desktop_ == nullptr || host_ == nullptr) {
            return make_error("the menu commands have no desktop to show menus on in this shell");
        }
        auto& menus = windows_[call.window_label];
        if (!menus) {
            menus = std::make_shared<WindowMenus>(call.window_label, host_->resources(call.window_label), *desktop_,
                                                  *host_);
        }
        return menus.get();
    }

    // {kind, options?, handler?}: {rid, id, kind} of the new menu or item.
    Result<json> new_item(const Invoke& call) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        auto kind = arg<ItemKind>(call, "kind");
        if (!kind) return kind.error();
        auto options = arg<std::optional<json>>(call, "options");
        if (!options) return options.error();
        auto spec = read_item_spec(*kind, options->value_or(json::object()));
        if (!spec) return detail::invalid_arg(call, "options", spec.error());
        auto handler = arg<std::optional<Channel>>(call, "handler");
        if (!handler) return handler.error();
        if (auto set = set_handler(*spec, *handler); !set) return detail::invalid_arg(call, "handler", set.error());
        return created(**menus, *spec);
    }

    // {}: {rid, id, kind} of a new menu holding the platform's usual submenus.
    Result<json> create_default(const Invoke& call) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        return created(**menus, default_menu_spec());
    }

    static Result<json> created(WindowMenus& menus, const ItemSpec& spec) {
        auto rid = menus.create(spec);
        if (!rid) return rid.error();
        return summary_json(menus.tree().summary(*rid));
    }

    // {rid, items}: items is one entry or an array of them; an entry is an item's resource id
    // or a new item's description {kind?, handler?, ...options}.
    Result<json> append(const Invoke& call) { return insert_entries(call, std::nullopt); }
    Result<json> prepend(const Invoke& call) { return insert_entries(call, 0); }

    // {rid, items, position}
    Result<json> insert(const Invoke& call) {
        auto position = arg<std::uint32_t>(call, "position");
        if (!position) return position.error();
        return insert_entries(call, *position);
    }

    Result<json> insert_entries(const Invoke& call, std::optional<std::size_t> position) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        auto rid = arg<ResourceId>(call, "rid");
        if (!rid) return rid.error();
        auto entries = arg<std::vector<MenuEntry>>(call, "items");
        if (!entries) return entries.error();
        if (auto inserted = (*menus)->insert(*rid, position, *entries); !inserted) return inserted.error();
        return json(nullptr);
    }

    // {rid, item}: takes the item out of the menu; it stays a resource of the window.
    Result<json> remove(const Invoke& call) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        auto rid = arg<ResourceId>(call, "rid");
        if (!rid) return rid.error();
        auto item = arg<ResourceId>(call, "item");
        if (!item) return item.error();
        if (auto removed = (*menus)->remove(*rid, *item); !removed) return removed.error();
        return json(nullptr);
    }

    // {rid, position}: {rid, id, kind} of the item taken out.
    Result<json> remove_at(const Invoke& call) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        auto rid = arg<ResourceId>(call, "rid");
        if (!rid) return rid.error();
        auto position = arg<std::uint32_t>(call, "position");
        if (!position) return position.error();
        auto removed = (*menus)->remove_at(*rid, *position);
        if (!removed) return removed.error();
        return summary_json(*removed);
    }

    // {rid}: [{rid, id, kind}] of the menu's items, in order.
    Result<json> items(const Invoke& call) {
        return read(call, [](const MenuTree& tree, ResourceId rid) -> Result<json> {
            auto items = tree.items(rid);
            if (!items) return items.error();
            json list = json::array();
            for (const auto& item : *items) list.push_back(summary_json(item));
            return list;
        });
    }

    // {rid, id}: {rid, id, kind} of the first item with that id in the menu or its submenus,
    // or null.
    Result<json> get(const Invoke& call) {
        auto id = arg<std::string>(call, "id");
        if (!id) return id.error();
        return read(call, [&id](const MenuTree& tree, ResourceId rid) -> Result<json> {
            auto found = tree.find(rid, *id);
            if (!found) return found.error();
            return *found ? summary_json(**found) : json(nullptr);
        });
    }

    // {rid}: the item's text.
    Result<json> text(const Invoke& call) { return answer_looks(call, &MenuTree::text); }
    // {rid, text}
    Result<json> set_text(const Invoke& call) { return change_looks(call, "text", &MenuTree::set_text); }
    // {rid}: whether the item can be activated.
    Result<json> is_enabled(const Invoke& call) { return answer_looks(call, &MenuTree::enabled); }
    // {rid, enabled}
    Result<json> set_enabled(const Invoke& call) { return change_looks(call, "enabled", &MenuTree::set_enabled); }
    // {rid}: whether the check item is checked.
    Result<json> is_checked(const Invoke& call) { return answer_looks(call, &MenuTree::checked); }
    // {rid, checked}
    Result<json> set_checked(const Invoke& call) { return change_looks(call, "checked", &MenuTree::set_checked); }
    // {rid, accelerator}: an accelerator text such as "CmdOrCtrl+S", or null for none.
    Result<json> set_accelerator(const Invoke& call) {
        return change_looks(call, "accelerator", &MenuTree::set_accelerator);
    }

    // {rid, icon}: an image resource of the window, or null for none. The item keeps the
    // image, even when the page closes the image's id.
    Result<json> set_icon(const Invoke& call) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        auto icon = arg<std::optional<ResourceId>>(call, "icon");
        if (!icon) return icon.error();
        if (auto present = arg<json>(call, "icon"); !present) return present.error();
        std::shared_ptr<const Image> image;
        if (*icon) {
            auto found = host_->resources(call.window_label).get_as<Image>(**icon);
            if (!found) return found.error();
            image = std::move(*found);
        }
        return change(call, [&image](MenuTree& tree, ResourceId rid) { return tree.set_icon(rid, std::move(image)); });
    }

    // {rid, at?}: pops the menu up at `at` ({x, y} in the page's CSS pixels) or at the pointer.
    Result<json> popup(const Invoke& call) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        auto rid = arg<ResourceId>(call, "rid");
        if (!rid) return rid.error();
        auto at = arg<std::optional<MenuPosition>>(call, "at");
        if (!at) return at.error();
        if (auto shown = (*menus)->popup(*rid, *at); !shown) return shown.error();
        return json(nullptr);
    }

    // {rid}: the menu becomes the calling window's menu bar, in place of the one it had, which
    // stays a resource of the window. Answers that one's id, or null.
    Result<json> set_as_window_menu(const Invoke& call) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        auto rid = arg<ResourceId>(call, "rid");
        if (!rid) return rid.error();
        auto previous = (*menus)->set_window_menu(*rid);
        if (!previous) return previous.error();
        return *previous ? json(**previous) : json(nullptr);
    }

    Result<json> macos_only(const Invoke& call) { return not_on_this_platform(call); }

    // Answers `read(tree, rid)` for the call's `rid`.
    template <typename Reader>
    Result<json> read(const Invoke& call, Reader reader) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        auto rid = arg<ResourceId>(call, "rid");
        if (!rid) return rid.error();
        return (*menus)->read(*rid, [&](const MenuTree& tree) { return reader(tree, *rid); });
    }

    // Answers a part of the looks of the call's `rid`, read with `getter`.
    template <typename Value>
    Result<json> answer_looks(const Invoke& call, Result<Value> (MenuTree::*getter)(ResourceId) const) {
        return read(call, [getter](const MenuTree& tree, ResourceId rid) -> Result<json> {
            auto value = (tree.*getter)(rid);
            if (!value) return value.error();
            return json(*value);
        });
    }

    // Sets a part of the looks of the call's `rid` to the argument `key` with `setter`. The
    // argument is required, even where null is a value ("no accelerator").
    template <typename Value>
    Result<json> change_looks(const Invoke& call, std::string_view key, Result<void> (MenuTree::*setter)(ResourceId, Value)) {
        auto value = arg<Value>(call, key);
        if (!value) return value.error();
        if (auto present = arg<json>(call, key); !present) return present.error();
        return change(call, [&](MenuTree& tree, ResourceId rid) { return (tree.*setter)(rid, std::move(*value)); });
    }

    // Makes `change(tree, rid)` for the call's `rid` and shows it; answers null.
    template <typename Changer>
    Result<json> change(const Invoke& call, Changer changer) {
        auto menus = this->menus(call);
        if (!menus) return menus.error();
        auto rid = arg<ResourceId>(call, "rid");
        if (!rid) return rid.error();
        auto changed = (*menus)->change_looks(*rid, [&](MenuTree& tree) { return changer(tree, *rid); });
        if (!changed) return changed.error();
        return json(nullptr);
    }

    std::shared_ptr<MenuDesktop> desktop_;
    PluginHost* host_ = nullptr;
    std::map<std::string, std::shared_ptr<WindowMenus>, std::less<>> windows_;
};

}  // namespace

std::unique_ptr<Plugin> make_menu_commands(std::shared_ptr<MenuDesktop> desktop) {
    return std::make_unique<MenuCommands>(std::move(desktop));
}

}  // namespace webshell::plugins
