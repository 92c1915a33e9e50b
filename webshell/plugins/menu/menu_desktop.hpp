// What the menu commands need of the desktop: showing a window's menus as widgets (a menu bar,
// pop-ups), keeping them in step with the menus, hearing of activations, and performing the
// predefined items' actions. The GTK backend implements it (menu_desktop_gtk.cpp); tests give
// a fake.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "menu/menu_tree.hpp"
#include "webshell/plugin.hpp"

namespace webshell::plugins {

// A place in a window's web view, in the page's CSS pixels from its top-left corner (what a
// mouse event's clientX and clientY give).
struct MenuPosition {
    double x = 0;
    double y = 0;
};

// The desktop side of the menu commands. Used on the main thread only.
class MenuDesktop {
public:
    // An item of a window was activated by the user (clicked, chosen with the keyboard, or its
    // accelerator pressed).
    using Activated = std::function<void(const std::string& window_label, ResourceId item)>;

    virtual ~MenuDesktop() = default;

    // Where activations go from now on.
    virtual void listen(Activated listener) = 0;
    // Shows `menu` as the window's menu bar above its web view, in place of what the bar showed.
    virtual Result<void> show_bar(const std::string& window_label, const MenuView& menu) = 0;
    // Pops `menu` up over the window, at `at` or else at the pointer.
    virtual Result<void> popup(const std::string& window_label, const MenuView& menu,
                               std::optional<MenuPosition> at) = 0;
    // The menus and submenus that the window shows now as a bar or a pop-up, by resource id.
    [[nodiscard]] virtual std::vector<ResourceId> shown_menus(const std::string& window_label) const = 0;
    // The items below a shown menu changed: it is built again from `menu`.
    virtual void rebuild(const std::string& window_label, const MenuView& menu) = 0;
    // An item's looks changed: wherever it is shown, it shows `looks` now.
    virtual void update(const std::string& window_label, ResourceId item, const ItemLooks& looks) = 0;
    // The menu or item is gone: a bar or pop-up that shows it as a whole goes with it.
    virtual void forget(const std::string& window_label, ResourceId menu) = 0;
    // Performs a predefined item's action on the window and its web view.
    virtual void perform(const std::string& window_label, PredefinedItem action) = 0;
};

// The "menu" command group over a desktop; without one its commands answer an error.
std::unique_ptr<Plugin> make_menu_commands(std::shared_ptr<MenuDesktop> desktop);

// The GTK backend's desktop (menu_desktop_gtk.cpp).
std::shared_ptr<MenuDesktop> gtk_menu_desktop();

}  // namespace webshell::plugins
