// The menu commands' GTK desktop against a real X server (run under xvfb-run): the widgets it
// builds from menus, what it reports, and what it lets go.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "../fake_plugin_host.hpp"
#include "gtk/windows_gtk.hpp"
#include "main_loop_pump.hpp"
#include "menu/menu_desktop.hpp"

namespace {

using namespace webshell;
using namespace webshell::plugins;
using webshell::testing::FakePluginHost;
using webshell::testing::pump_until;

// Builds GTK menu widgets from a menu tree and reads the outcome back from the widgets themselves.
// The fixture prepares a mapped window, a tree of seven items and a desktop whose listener appends
// each activation to a list. A test changes the tree first and then hands the desktop a fresh view
// or an item's looks, because the widgets are expected to follow only after that call. Pointers
// that GObject clears show whether widgets were really released, and the main loop is pumped where
// a release or a close comes later.
constexpr std::chrono::seconds kPumpLimit{5};
const std::string kLabel = "desk";

ItemSpec item(ItemKind kind, std::string text) {
    ItemSpec spec;
    spec.kind = kind;
    spec.text = std::move(text);
    return spec;
}

// Clears `*pointer` when the object goes, so a test sees that it was released.
template <typename T>
void watch(T*& pointer) {
    // GObject writes null to this address when the object is disposed of, hence the reference to
    // the caller's own variable. That variable has to stay in place until then, or the write would
    // land in memory that is no longer its own.
    g_object_add_weak_pointer(G_OBJECT(pointer), reinterpret_cast<gpointer*>(&pointer));
}

std::vector<GtkWidget*> children(GtkWidget* container) {
    std::vector<GtkWidget*> widgets;
    GList* list = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* child = list; child != nullptr; child = child->next) widgets.push_back(GTK_WIDGET(child->data));
    // Only the list belongs to the caller; the widgets stay owned by their container, so the
    // returned pointers go stale once it drops them.
    g_list_free(list);
    return widgets;
}

// The first widget of that type inside `widget`, depth first.
GtkWidget* find_inside(GtkWidget* widget, GType type) {
    // The check also accepts derived types: a search for GTK_TYPE_LABEL finds a GtkAccelLabel,
    // which is what text_of relies on for items with an accelerator.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    for (GtkWidget* child : children(widget)) {
        if (GtkWidget* found = find_inside(child, type)) return found;
    }
    return nullptr;
}

std::string text_of(GtkWidget* menu_item) {
    GtkWidget* label = find_inside(menu_item, GTK_TYPE_LABEL);
    return label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

std::string accelerator_of(GtkWidget* menu_item) {
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(find_inside(menu_item, GTK_TYPE_ACCEL_LABEL)), &key, &modifiers);
    // The key stays 0 for an item that has no accelerator. Otherwise GTK returns a newly allocated
    // name, which is copied before it is freed.
    if (key == 0) return "";
    gchar* name = gtk_accelerator_name(key, modifiers);
    std::string text(name);
    g_free(name);
    return text;
}

// A shell window whose content box holds a stand-in for the web view, and the window's menus:
//   1 menu [2 submenu "File" [3 "Open" Ctrl+O, 4 check "Wrap", 5 separator, 6 "Off" (disabled)]]
//   7 icon item "Red"
class MenuDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display (run under xvfb-run)";
        window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        // Closing or destroying the window sets the member to null, which tests compare against
        // and TearDown uses to avoid destroying it twice.
        watch(window);
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        content = gtk_label_new("the web view");
        // Packed from the end of the box, so that a bar packed from the start stands above it and
        // comes first in the list of children.
        gtk_box_pack_end(GTK_BOX(box), content, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        // The window is tagged without a web view. Menus work all the same, but a popup at a given
        // position is refused, as the popup test expects.
        tag_window(window, kLabel, nullptr);
        gtk_window_set_default_size(window, 400, 300);
        gtk_widget_show_all(GTK_WIDGET(window));
        ASSERT_TRUE(pump_until(host, [&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, kPumpLimit));

        desktop = gtk_menu_desktop();
        // The listener captures the fixture, so the desktop has to be let go before the fixture
        // is; TearDown does that first.
        desktop->listen([this](const std::string& label, ResourceId rid) { activated.emplace_back(label, rid); });

        tree.add(1, item(ItemKind::Menu, ""), nullptr);
        tree.add(2, item(ItemKind::Submenu, "File"), nullptr);
        ItemSpec open = item(ItemKind::Normal, "Open");
        open.accelerator = parse_accelerator("CmdOrCtrl+O").value();
        tree.add(3, open, nullptr);
        tree.add(4, item(ItemKind::Check, "Wrap"), nullptr);
        ItemSpec separator = item(ItemKind::Predefined, "");
        separator.predefined = PredefinedItem::Separator;
        tree.add(5, separator, nullptr);
        ItemSpec off = item(ItemKind::Normal, "Off");
        off.enabled = false;
        tree.add(6, off, nullptr);
        // Added to the tree but not placed in a menu. Tests that need the icon item insert it
        // themselves.
        tree.add(7, item(ItemKind::Icon, "Red"), nullptr);
        // Places the four items at position 0 of the submenu in the order given, which is the
        // order file_items later returns.
        ASSERT_TRUE(tree.insert(2, 0, std::vector<ResourceId>{3, 4, 5, 6}));
        ASSERT_TRUE(tree.insert(1, 0, std::vector<ResourceId>{2}));
    }

    void TearDown() override {
        // The desktop goes while the window still exists, then the window, unless the test already
        // destroyed it. The final pump lets queued callbacks run while the host and the list of
        // activations are still there.
        desktop.reset();
        if (window != nullptr) gtk_widget_destroy(GTK_WIDGET(window));
        pump_until(host, [] { return !g_main_context_pending(nullptr); }, kPumpLimit);
    }

    // Gives null when no bar is shown, since the first child is then the content label. file_items
    // does not check for this, so it needs a bar whose first item has a submenu.
    GtkWidget* bar() {
        GtkWidget* first = children(box).front();
        return GTK_IS_MENU_BAR(first) ? first : nullptr;
    }

    // The widgets of the bar's first submenu, in order.
    std::vector<GtkWidget*> file_items() {
        GtkWidget* file = children(bar()).front();
        return children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(file)));
    }

    // Sends the key straight to the window's accelerator groups, without a key event. A longer
    // list of activations is the proof, so the listener has to be called before GTK's function
    // returns.
    bool accelerator_activates(guint key, GdkModifierType modifiers) {
        const auto before = activated.size();
        gtk_accel_groups_activate(G_OBJECT(window), key, modifiers);
        return activated.size() > before;
    }

    FakePluginHost host;
    GtkWindow* window = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* content = nullptr;
    std::shared_ptr<MenuDesktop> desktop;
    MenuTree tree;
    std::vector<std::pair<std::string, ResourceId>> activated;
};

TEST_F(MenuDesktopTest, TheBarGoesAboveTheWebViewAndShowsTheMenu) {
    ASSERT_TRUE(desktop->show_bar(kLabel, tree.view(1)));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(children(box), (std::vector<GtkWidget*>{bar(), content}));
    EXPECT_EQ(text_of(children(bar()).front()), "File");

    const auto items = file_items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(text_of(items[0]), "Open");
    // GTK spells the Control modifier as Primary in accelerator names, so CmdOrCtrl+O reads back
    // as this.
    EXPECT_EQ(accelerator_of(items[0]), "<Primary>o");
    EXPECT_TRUE(GTK_IS_CHECK_MENU_ITEM(items[1]));
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[1])));
    EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(items[2]));
    // A disabled item keeps its place among the four and is only made insensitive.
    EXPECT_FALSE(gtk_widget_get_sensitive(items[3]));
    EXPECT_EQ(desktop->shown_menus(kLabel), std::vector<ResourceId>{1});
    EXPECT_TRUE(desktop->shown_menus("elsewhere").empty());
}

TEST_F(MenuDesktopTest, ChangesReachTheWidgets) {
    ASSERT_TRUE(desktop->show_bar(kLabel, tree.view(1)));
    ASSERT_TRUE(tree.set_text(3, "Open…"));
    ASSERT_TRUE(tree.set_accelerator(3, parse_accelerator("Ctrl+Shift+P").value()));
    ASSERT_TRUE(tree.set_checked(4, true));
    // The tree was changed above, but the widgets learn of it through update, one item at a time.
    desktop->update(kLabel, 3, tree.looks(3));
    desktop->update(kLabel, 4, tree.looks(4));
    auto items = file_items();
    EXPECT_EQ(text_of(items[0]), "Open…");
    EXPECT_EQ(accelerator_of(items[0]), "<Primary><Shift>p");
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[1])));
    // GTK emits the same activate signal when code flips a check item as when the user does, so
    // the desktop has to hold back its report for changes that come from the page.
    EXPECT_TRUE(activated.empty()) << "a state set by the page is not the user's activation";

    // The separator leaves and the icon item goes in front, so the count stays at 4 while the
    // order becomes 7, 3, 4, 6.
    ASSERT_TRUE(tree.remove(2, 5));
    ASSERT_TRUE(tree.insert(2, 0, std::vector<ResourceId>{7}));
    GtkWidget* replaced = items[0];
    watch(replaced);
    desktop->rebuild(kLabel, tree.view(1));
    // The rebuild replaced the widgets, so the pointers fetched earlier must not be used any more.
    items = file_items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(text_of(items[0]), "Red");
    EXPECT_EQ(replaced, nullptr) << "the old items' widgets are released";
}

TEST_F(MenuDesktopTest, IconsShowAtMenuSize) {
    std::vector<std::uint8_t> red(32 * 32 * 4);
    // Four bytes per pixel: setting the first and the last to 255 and leaving the two between at 0
    // makes each pixel opaque red. With a single colour, scaling from 32 to 16 pixels leaves the
    // first byte at 255.
    for (std::size_t pixel = 0; pixel < red.size(); pixel += 4) red[pixel] = red[pixel + 3] = 255;
    ASSERT_TRUE(tree.set_icon(7, std::make_shared<const Image>(32, 32, std::move(red))));
    ASSERT_TRUE(tree.insert(1, 1, std::vector<ResourceId>{7}));
    ASSERT_TRUE(desktop->show_bar(kLabel, tree.view(1)));
    GtkWidget* icon_item = children(bar()).back();
    auto* image = GTK_IMAGE(find_inside(icon_item, GTK_TYPE_IMAGE));
    ASSERT_EQ(gtk_image_get_storage_type(image), GTK_IMAGE_PIXBUF);
    GdkPixbuf* pixbuf = gtk_image_get_pixbuf(image);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 16);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 16);
    EXPECT_EQ(gdk_pixbuf_get_pixels(pixbuf)[0], 255);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(image)));

    ASSERT_TRUE(tree.set_icon(7, nullptr));
    desktop->update(kLabel, 7, tree.looks(7));
    // Taking the icon away hides the image widget but keeps it in the item, so the pointer found
    // before the update is still good.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(image)));
}

TEST_F(MenuDesktopTest, ActivationsAndAcceleratorsAreReported) {
    ASSERT_TRUE(desktop->show_bar(kLabel, tree.view(1)));
    // GTK activates an accelerator only for an item whose menu hangs from a widget that is visible
    // on screen, so the bar has to be mapped first.
    ASSERT_TRUE(pump_until(host, [&] { return gtk_widget_get_mapped(bar()); }, kPumpLimit));
    auto items = file_items();
    gtk_menu_item_activate(GTK_MENU_ITEM(items[0]));
    gtk_menu_item_activate(GTK_MENU_ITEM(items[1]));
    // The check item flips itself when activated, before anything is written back to the tree.
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(items[1])));
    EXPECT_TRUE(accelerator_activates(GDK_KEY_o, GDK_CONTROL_MASK));
    // In order: Open clicked, Wrap clicked, then Open again through Ctrl+O. The accelerator is
    // reported just like a click.
    EXPECT_EQ(activated, (std::vector<std::pair<std::string, ResourceId>>{{kLabel, 3}, {kLabel, 4}, {kLabel, 3}}));

    ASSERT_TRUE(tree.set_accelerator(3, parse_accelerator("F3").value()));
    desktop->update(kLabel, 3, tree.looks(3));
    EXPECT_FALSE(accelerator_activates(GDK_KEY_o, GDK_CONTROL_MASK)) << "the old key is let go";
    EXPECT_TRUE(accelerator_activates(GDK_KEY_F3, static_cast<GdkModifierType>(0)));

    desktop->forget(kLabel, 1);
    EXPECT_FALSE(accelerator_activates(GDK_KEY_F3, static_cast<GdkModifierType>(0))) << "no bar, no accelerators";
}

TEST_F(MenuDesktopTest, ForgettingTheBarReleasesItsWidgets) {
    ASSERT_TRUE(desktop->show_bar(kLabel, tree.view(1)));
    GtkWidget* shown = bar();
    GtkWidget* open = file_items()[0];
    watch(shown);
    watch(open);
    // Item 2 is the submenu inside the bar, while the bar was made from menu 1, so this call must
    // leave it alone.
    desktop->forget(kLabel, 2);
    EXPECT_NE(shown, nullptr) << "only the bar's own menu takes it away";
    desktop->forget(kLabel, 1);
    EXPECT_EQ(shown, nullptr);
    // The item sits inside the submenu, not directly in the bar. Both pointers are checked without
    // pumping, so the widgets must be gone by the time forget returns.
    EXPECT_EQ(open, nullptr);
    EXPECT_EQ(children(box), std::vector<GtkWidget*>{content});
    EXPECT_TRUE(desktop->shown_menus(kLabel).empty());
}

TEST_F(MenuDesktopTest, ABarReplacedShowsTheNewMenuInTheSameSpot) {
    ASSERT_TRUE(desktop->show_bar(kLabel, tree.view(1)));
    GtkWidget* first = bar();
    tree.add(8, item(ItemKind::Menu, ""), nullptr);
    // The submenu is taken out of its old menu before it goes into the new one.
    ASSERT_TRUE(tree.remove(1, 2));
    ASSERT_TRUE(tree.insert(8, 0, std::vector<ResourceId>{2}));
    ASSERT_TRUE(desktop->show_bar(kLabel, tree.view(8)));
    // The same bar widget is filled again instead of a second one being added, so the box still
    // holds just the bar and the content.
    EXPECT_EQ(bar(), first);
    EXPECT_EQ(children(box).size(), 2u);
    EXPECT_EQ(desktop->shown_menus(kLabel), std::vector<ResourceId>{8});
}

TEST_F(MenuDesktopTest, APopupOpensAtThePointerAndGoesWhenItCloses) {
    ASSERT_TRUE(desktop->popup(kLabel, tree.view(2), std::nullopt));
    // The popup is not in the window's box, so it is found through the widget it is attached to.
    // GTK owns this list, which must not be freed.
    GList* attached = gtk_menu_get_for_attach_widget(GTK_WIDGET(window));
    ASSERT_EQ(g_list_length(attached), 1u);
    GtkWidget* menu = GTK_WIDGET(attached->data);
    watch(menu);
    EXPECT_TRUE(gtk_widget_get_visible(menu));
    EXPECT_EQ(desktop->shown_menus(kLabel), std::vector<ResourceId>{2});

    gtk_menu_item_activate(GTK_MENU_ITEM(children(menu)[0]));
    // Activating an item from code does not close the menu, so the close that follows a real click
    // is made here.
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
    EXPECT_EQ(activated, (std::vector<std::pair<std::string, ResourceId>>{{kLabel, 3}}));
    ASSERT_TRUE(pump_until(host, [&] { return menu == nullptr; }, kPumpLimit)) << "released once it closed";
    EXPECT_TRUE(desktop->shown_menus(kLabel).empty());

    // A position is relative to the web view, and this window was tagged with none.
    EXPECT_EQ(desktop->popup(kLabel, tree.view(2), MenuPosition{10, 10}).error().message,
              "window `desk` shows no web view to place the menu in");
    EXPECT_EQ(desktop->popup("elsewhere", tree.view(2), std::nullopt).error().message, "window `elsewhere` is not open");
}

TEST_F(MenuDesktopTest, AWindowThatGoesFirstTakesItsBarWithIt) {
    ASSERT_TRUE(desktop->show_bar(kLabel, tree.view(1)));
    gtk_widget_destroy(GTK_WIDGET(window));
    EXPECT_EQ(window, nullptr);
    // The widgets already went with the window, so forget has to cope with a bar that no longer
    // exists.
    desktop->forget(kLabel, 1);
    EXPECT_TRUE(desktop->shown_menus(kLabel).empty());
    EXPECT_EQ(desktop->show_bar(kLabel, tree.view(1)).error().message, "window `desk` is not open");
}

TEST_F(MenuDesktopTest, CloseWindowClosesTheWindowOnceTheMenuIsDone) {
    // The close is only queued here: the window is still there when perform returns and goes once
    // the main loop turns.
    desktop->perform(kLabel, PredefinedItem::CloseWindow);
    EXPECT_NE(window, nullptr) << "not while the menu may still be closing";
    EXPECT_TRUE(pump_until(host, [&] { return window == nullptr; }, kPumpLimit));
}

}  // namespace
