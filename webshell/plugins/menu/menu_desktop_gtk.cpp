// The menu commands' desktop on GTK 3: a window's menu bar (a GtkMenuBar above its web view,
// with the items' accelerators on the window) and pop-ups (GtkMenu), built from the menus'
// views and kept in step with them; predefined actions on the window and its web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "gtk/windows_gtk.hpp"
#include "menu/menu_desktop.hpp"

namespace webshell::plugins {
namespace {

constexpr int kIconSize = 16;  // logical pixels, the size of GTK's menu icons
// Keys under which add_content stores an item's label and icon on its widget, so that apply_looks
// can reach them later without walking the widget's children.
constexpr const char* kLabelKey = "webshell-menu-label";
constexpr const char* kIconKey = "webshell-menu-icon";

// A key of 0 stands for no accelerator; bind_accelerator adds nothing for it.
struct KeyBinding {
    guint key = 0;
    GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

// The keysym has to be a name GDK knows, such as "F5". Control and Shift with "s" give the key
// value of "s" and GDK_CONTROL_MASK | GDK_SHIFT_MASK, which is 4 | 1 = 5.
KeyBinding key_binding(const Accelerator& accelerator) {
    int modifiers = 0;
    if (accelerator.has(Modifier::Control)) modifiers |= GDK_CONTROL_MASK;
    if (accelerator.has(Modifier::Alt)) modifiers |= GDK_MOD1_MASK;
    if (accelerator.has(Modifier::Shift)) modifiers |= GDK_SHIFT_MASK;
    if (accelerator.has(Modifier::Super)) modifiers |= GDK_SUPER_MASK;
    return {gdk_keyval_from_name(accelerator.keysym.c_str()), static_cast<GdkModifierType>(modifiers)};
}

// The image at menu-icon size; nullptr for an image whose pixels do not match its size.
GdkPixbuf* icon_pixbuf(const Image& image) {
    // Four bytes a pixel. The cast comes before the multiplication so that the product is worked
    // out in std::size_t: 32768 by 32768 pixels need 4294967296 bytes, which would wrap to 0 in 32
    // bits.
    const std::size_t expected = static_cast<std::size_t>(image.width) * image.height * 4;
    // Zero sides are refused on their own because an empty buffer would match their expected size
    // of 0. The size match keeps GdkPixbuf from reading past the end of the pixels.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != expected) return nullptr;
    // g_bytes_new copies the pixels, so the pixbuf does not depend on how long the image lives.
    GBytes* pixels = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* full = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(pixels);
    // The longer side becomes 16 and the other keeps the proportion: 64x32 has scale 0.25 and
    // gives 16x8, while 8x8 is enlarged to 16x16. For 400x10 the height comes to 0.4 and rounds to
    // 0, so the lower limit of 1 keeps the size valid for scaling.
    const double scale = static_cast<double>(kIconSize) / std::max(image.width, image.height);
    const int width = std::max(1, static_cast<int>(std::lround(image.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image.height * scale)));
    // A new pixbuf that the caller has to unref; it is null if GdkPixbuf cannot allocate it, which
    // show_icon treats as no icon.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, width, height, GDK_INTERP_BILINEAR);
    g_object_unref(full);
    return scaled;
}

// gtk_container_get_children returns a list of its own, so the walk is not upset when a destroyed
// child leaves the container. The list cells are freed here, but the widgets are not owned through
// them.
void destroy_children(GtkWidget* container) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* child = children; child != nullptr; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
}

// One menu as the window shows it: its bar, or a pop-up.
struct View {
    // Tells this view from a later one of the same menu, which root cannot do.
    std::uint64_t serial = 0;
    std::string window_label;
    ResourceId root = 0;
    bool bar = false;
    GtkWidget* shell = nullptr;          // GtkMenuBar or GtkMenu; a reference of the view's own
    // GTK holds the address of this field as a weak pointer, so a View must not move in memory
    // while it is registered.
    GtkWindow* window = nullptr;         // cleared by GTK if the window goes first
    GtkAccelGroup* accelerators = nullptr;  // a bar's: its items' accelerators on the window
    // Borrowed pointers to the widgets, those of nested submenus included; separators have no
    // entry. They hold until the next fill, which destroys the widgets.
    std::map<ResourceId, GtkWidget*> items;
    // Kept because removing an accelerator takes the old key and modifiers, and the new looks no
    // longer tell them.
    std::map<ResourceId, KeyBinding> bound;  // a bar's accelerators as the accel group has them

    // The order matters: the accelerator group comes off while the window pointer is still usable,
    // and the weak pointer is withdrawn before the field it points to goes away. The view's own
    // reference keeps the shell valid here even if the window was destroyed first and took the
    // shell's widget down with it.
    ~View() {
        remove_accelerators();
        if (window != nullptr) g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
        gtk_widget_destroy(shell);
        g_object_unref(shell);
    }

    // Does nothing for a pop-up, which has no group. The pointer is set to null on the way, so a
    // second call is harmless, and bound is emptied because its keys went with the group.
    void remove_accelerators() {
        if (accelerators == nullptr) return;
        if (window != nullptr) gtk_window_remove_accel_group(window, accelerators);
        g_object_unref(std::exchange(accelerators, nullptr));
        bound.clear();
    }

    // Call it with no group held, as fill does after remove_accelerators; the pointer is
    // overwritten, and an earlier group's reference would be lost.
    void add_accelerators() {
        accelerators = gtk_accel_group_new();
        if (window != nullptr) gtk_window_add_accel_group(window, accelerators);
    }
};

class GtkMenuDesktop;

// What an item's "activate" handler needs to report it.
struct ItemLink {
    // Borrowed: the desktop owns the views whose widgets carry the link.
    GtkMenuDesktop* desktop;
    std::string window_label;
    ResourceId item;
};

// Keeps one View for each bar or pop-up, with at most one bar a window and one pop-up for the same
// menu in a window. Changes arrive by window label and resource id and are applied to the matching
// views; activations travel the other way, from a widget through on_activate to the listener.
class GtkMenuDesktop final : public MenuDesktop {
public:
    // Replaces the earlier listener; with an empty one, on_activate drops activations.
    void listen(Activated listener) override { listener_ = std::move(listener); }

    Result<void> show_bar(const std::string& window_label, const MenuView& menu) override {
        GtkBox* box = find_window_box(window_label);
        if (box == nullptr) return no_window(window_label);
        // An existing bar is filled again rather than replaced, so its widget keeps its place in
        // the window's box.
        View* view = bar_of(window_label);
        if (view == nullptr) {
            view = add_view(window_label, menu.rid, gtk_menu_bar_new(), true);
            gtk_box_pack_start(box, view->shell, FALSE, FALSE, 0);
            // Packing puts the bar after what the box already holds; position 0 moves it to the
            // top, above the web view.
            gtk_box_reorder_child(box, view->shell, 0);
        }
        // A reused bar takes the new menu's id, so that later calls to rebuild and forget find it
        // by that id.
        view->root = menu.rid;
        fill(*view, menu);
        return {};
    }

    Result<void> popup(const std::string& window_label, const MenuView& menu, std::optional<MenuPosition> at) override {
        GtkWindow* window = find_window(window_label);
        // A window has a GdkWindow only once it is realized, so an unrealized one is answered like
        // one that is not open.
        GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
        if (surface == nullptr) return no_window(window_label);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
        if (pointer == nullptr) return make_error("there is no pointer to pop a menu up with");
        // The place is settled before an earlier pop-up is dropped, so a call that fails here
        // leaves the shown pop-ups as they were.
        auto place = popup_place(window_label, window, surface, pointer, at);
        if (!place) return place.error();
        // Popping up the same menu again replaces its earlier pop-up. Pop-ups of other menus and
        // the bar stay.
        drop_views([&](const View& view) { return !view.bar && view.window_label == window_label && view.root == menu.rid; });
        View* view = add_view(window_label, menu.rid, gtk_menu_new(), false);
        gtk_menu_attach_to_widget(GTK_MENU(view->shell), GTK_WIDGET(window), nullptr);
        fill(*view, menu);
        // The handler gets the serial and not the view's address, since the view may be gone by
        // the time the link is used. The closure frees the link when the handler is disconnected.
        g_signal_connect_data(view->shell, "deactivate", G_CALLBACK(on_popup_closed), new PopupLink{this, view->serial},
                              [](gpointer link, GClosure*) { delete static_cast<PopupLink*>(link); },
                              static_cast<GConnectFlags>(0));
        GdkEvent* trigger = pointer_event(surface, pointer);
        // With north-west for both anchors, the menu's top-left corner lies on the top-left corner
        // of the rectangle.
        gtk_menu_popup_at_rect(GTK_MENU(view->shell), surface, &*place, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                               trigger);
        gdk_event_free(trigger);
        return {};
    }

    // Gives the roots of the views, not the submenus nested in them. An id appears twice if its
    // menu is both the bar and a pop-up, and a closed pop-up still counts until its idle call
    // drops it.
    [[nodiscard]] std::vector<ResourceId> shown_menus(const std::string& window_label) const override {
        std::vector<ResourceId> roots;
        for (const auto& view : views_) {
            if (view->window_label == window_label) roots.push_back(view->root);
        }
        return roots;
    }

    // Matches roots only: the id of a submenu nested in a shown menu finds no view, so a change
    // inside it has to come with the root's view.
    void rebuild(const std::string& window_label, const MenuView& menu) override {
        for (const auto& view : views_) {
            if (view->window_label == window_label && view->root == menu.rid) fill(*view, menu);
        }
    }

    // An item can be shown in the bar and in a pop-up at once, so the search goes on after a
    // match.
    void update(const std::string& window_label, ResourceId item, const ItemLooks& looks) override {
        for (const auto& view : views_) {
            if (view->window_label != window_label) continue;
            if (const auto found = view->items.find(item); found != view->items.end()) {
                apply_looks(*view, item, found->second, looks);
            }
        }
    }

    // Looks at roots only, so an item inside a shown menu stays until that menu is rebuilt.
    void forget(const std::string& window_label, ResourceId menu) override {
        drop_views([&](const View& view) { return view.window_label == window_label && view.root == menu; });
    }

    void perform(const std::string& window_label, PredefinedItem action) override {
        // After the menu has closed and handed the focus back to the web view.
        g_idle_add(
            [](gpointer data) -> gboolean {
                // Takes the request back from GLib and frees it on return, so the callback must
                // run just once; G_SOURCE_REMOVE sees to that.
                std::unique_ptr<PendingAction> pending(static_cast<PendingAction*>(data));
                run_action(pending->window_label, pending->action);
                return G_SOURCE_REMOVE;
            },
            new PendingAction{window_label, action});
    }

private:
    struct PopupLink {
        GtkMenuDesktop* desktop;
        std::uint64_t serial;
    };

    struct PendingAction {
        std::string window_label;
        PredefinedItem action;
    };

    static Error no_window(const std::string& window_label) {
        return make_error("window `" + window_label + "` is not open");
    }

    View* bar_of(const std::string& window_label) {
        const auto found = std::ranges::find_if(views_, [&](const auto& view) {
            return view->bar && view->window_label == window_label;
        });
        return found != views_.end() ? found->get() : nullptr;
    }

    View* add_view(const std::string& window_label, ResourceId root, GtkWidget* shell, bool bar) {
        auto view = std::make_unique<View>();
        // Counting starts at 1, so the default 0 belongs to no view in the list.
        view->serial = ++last_serial_;
        view->window_label = window_label;
        view->root = root;
        view->bar = bar;
        // A new widget carries a floating reference. Sinking it makes it the view's own, apart
        // from the one the box takes when a bar is packed, and the destructor gives it back.
        view->shell = GTK_WIDGET(g_object_ref_sink(shell));
        view->window = find_window(window_label);
        if (view->window != nullptr) {
            // Registered on the heap object, whose address stays the same when the list grows and
            // moves its unique_ptrs.
            g_object_add_weak_pointer(G_OBJECT(view->window), reinterpret_cast<gpointer*>(&view->window));
        }
        views_.push_back(std::move(view));
        return views_.back().get();
    }

    template <typename Which>
    void drop_views(Which which) {
        // Taken out of the list first: destroying widgets can call back into the desktop.
        std::vector<std::unique_ptr<View>> dropped;
        for (auto& view : views_) {
            if (which(*view)) dropped.push_back(std::move(view));
        }
        // Removes the slots emptied by the moves, so views_ holds no null pointers between calls.
        // The dropped views are destroyed after this, at the end of the function, when the list is
        // whole again.
        std::erase(views_, nullptr);
    }

    // The rectangle a pop-up hangs from, in the window's coordinates: the page's position, or
    // the pointer.
    static Result<GdkRectangle> popup_place(const std::string& window_label, GtkWindow* window, GdkWindow* surface,
                                            GdkDevice* pointer, std::optional<MenuPosition> at) {
        // One pixel in size, as GTK hangs the menu from a rectangle and not a point; x and y are
        // filled in below.
        GdkRectangle place{0, 0, 1, 1};
        if (at) {
            WebKitWebView* webview = find_webview(window_label);
            // The page's position counts from the web view's corner, but the rectangle must count
            // from the window's. With just a 28-pixel bar above the web view, (10.4, 20.6) rounds
            // to (10, 21) and becomes (10, 49). The translation fails if either widget is not
            // realized.
            if (webview == nullptr || !gtk_widget_translate_coordinates(GTK_WIDGET(webview), GTK_WIDGET(window),
                                                                        static_cast<int>(std::lround(at->x)),
                                                                        static_cast<int>(std::lround(at->y)),
                                                                        &place.x, &place.y)) {
                return make_error("window `" + window_label + "` shows no web view to place the menu in");
            }
            return place;
        }
        gdk_window_get_device_position(surface, pointer, &place.x, &place.y, nullptr);
        return place;
    }

    // GTK pops a menu up for an event (a click, usually); a page's call comes with none, so it
    // gets a press of no button by the pointer, now. Free it with gdk_event_free.
    static GdkEvent* pointer_event(GdkWindow* surface, GdkDevice* pointer) {
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        // gdk_event_free releases the event's window, so the event needs a reference of its own.
        event->button.window = GDK_WINDOW(g_object_ref(surface));
        event->button.time = GDK_CURRENT_TIME;
        event->button.button = 0;
        gdk_event_set_device(event, pointer);
        return event;
    }

    // Builds the view's items from the menu, in place of those it had.
    void fill(View& view, const MenuView& menu) {
        // The widgets go first and then the map, whose pointers to them no longer hold.
        destroy_children(view.shell);
        view.items.clear();
        if (view.bar) {
            // A bar starts over with a fresh group, so no key of a removed item stays active. This
            // has to come before the items are built, because building binds their accelerators to
            // the group.
            view.remove_accelerators();
            view.add_accelerators();
        }
        for (const auto& item : menu.items) gtk_menu_shell_append(GTK_MENU_SHELL(view.shell), build_item(view, item));
        // Icons are left out of this by their no-show-all flag. A GtkMenu shows just its children
        // here, not itself, so a pop-up does not appear before it is placed.
        gtk_widget_show_all(view.shell);
    }

    // Calls itself for a submenu's items, which land in the same view.items, so update finds an
    // item at whatever depth it sits.
    GtkWidget* build_item(View& view, const MenuView& item) {
        const ItemLooks& looks = item.looks;
        // A separator gets no label, handler or entry in items, so update passes over it.
        if (looks.predefined == PredefinedItem::Separator) return gtk_separator_menu_item_new();
        GtkWidget* widget = looks.kind == ItemKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
        add_content(widget);
        if (looks.kind == ItemKind::Submenu) {
            GtkWidget* submenu = gtk_menu_new();
            for (const auto& inner : item.items) gtk_menu_shell_append(GTK_MENU_SHELL(submenu), build_item(view, inner));
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        } else {
            // Submenu items are left without this handler, so opening a submenu is not reported as
            // an activation.
            g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate),
                                  new ItemLink{this, view.window_label, item.rid},
                                  [](gpointer link, GClosure*) { delete static_cast<ItemLink*>(link); },
                                  static_cast<GConnectFlags>(0));
        }
        view.items.emplace(item.rid, widget);
        // Runs with the handler already connected, so checking an item here does reach
        // on_activate, where applying_ stops it.
        apply_looks(view, item.rid, widget, looks);
        return widget;
    }

    // An icon (hidden without one) and the text with the accelerator at its end.
    static void add_content(GtkWidget* widget) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* icon = gtk_image_new();
        // Otherwise the gtk_widget_show_all in fill would reveal the empty icons too.
        gtk_widget_set_no_show_all(icon, TRUE);
        GtkWidget* label = gtk_accel_label_new("");
        gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
        gtk_box_pack_start(GTK_BOX(box), icon, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(widget), box);
        // Borrowed pointers without a reference; the label and icon are held by the box inside the
        // widget.
        g_object_set_data(G_OBJECT(widget), kLabelKey, label);
        g_object_set_data(G_OBJECT(widget), kIconKey, icon);
    }

    // Serves both a new item and a change to a shown one, so it sets each look anew, including
    // those that were taken away.
    void apply_looks(View& view, ResourceId rid, GtkWidget* widget, const ItemLooks& looks) {
        gtk_widget_set_sensitive(widget, looks.enabled);
        auto* label = static_cast<GtkAccelLabel*>(g_object_get_data(G_OBJECT(widget), kLabelKey));
        if (label == nullptr) return;  // a separator
        gtk_label_set_text(GTK_LABEL(label), looks.text.c_str());
        if (looks.kind == ItemKind::Check) {
            // Setting the state emits "activate"; that is not the user's.
            const bool was_applying = std::exchange(applying_, true);
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), looks.checked);
            applying_ = was_applying;
        }
        show_icon(static_cast<GtkImage*>(g_object_get_data(G_OBJECT(widget), kIconKey)), looks.icon.get());
        const KeyBinding key = looks.accelerator ? key_binding(*looks.accelerator) : KeyBinding{};
        // A key of 0 clears the accelerator text that was set before.
        gtk_accel_label_set_accel(label, key.key, key.modifiers);
        // In a pop-up the accelerator is only text: the view has no group to bind it to.
        if (view.bar) bind_accelerator(view, rid, widget, key);
    }

    static void show_icon(GtkImage* icon, const Image* image) {
        GdkPixbuf* pixbuf = image != nullptr ? icon_pixbuf(*image) : nullptr;
        if (pixbuf == nullptr) {
            gtk_image_clear(icon);
            gtk_widget_hide(GTK_WIDGET(icon));
            return;
        }
        // The image takes its own reference, so the one from icon_pixbuf is released after this.
        gtk_image_set_from_pixbuf(icon, pixbuf);
        g_object_unref(pixbuf);
        // Shown by name, since show_all passes over the icon.
        gtk_widget_show(GTK_WIDGET(icon));
    }

    // The window's accelerators follow the bar's items: a changed one replaces the old key.
    static void bind_accelerator(View& view, ResourceId rid, GtkWidget* widget, KeyBinding key) {
        // The old key goes even when no new one follows, so an item that loses its accelerator
        // stops answering to it. After a fill, bound is empty and there is nothing to remove.
        if (const auto old = view.bound.find(rid); old != view.bound.end()) {
            gtk_widget_remove_accelerator(widget, view.accelerators, old->second.key, old->second.modifiers);
            view.bound.erase(old);
        }
        if (key.key == 0) return;
        // The key emits the same "activate" signal as a click, so both reach the listener through
        // on_activate.
        gtk_widget_add_accelerator(widget, "activate", view.accelerators, key.key, key.modifiers, GTK_ACCEL_VISIBLE);
        view.bound.emplace(rid, key);
    }

    static void on_activate(GtkMenuItem*, gpointer data) {
        const auto* link = static_cast<const ItemLink*>(data);
        GtkMenuDesktop* desktop = link->desktop;
        // Drops the signal while apply_looks is setting a check item's state.
        if (desktop->applying_ || !desktop->listener_) return;
        // The listener may change the menus, which can free the link: copy what it needs.
        const std::string window_label = link->window_label;
        const ResourceId item = link->item;
        desktop->listener_(window_label, item);
    }

    // A pop-up closed: its widgets go once GTK has delivered the activation, if any.
    static void on_popup_closed(GtkMenuShell*, gpointer data) {
        g_idle_add(
            [](gpointer pending) -> gboolean {
                // This copy belongs to the idle call. The handler's own link is freed when
                // dropping the view destroys the shell, so it could not be used here.
                std::unique_ptr<PopupLink> link(static_cast<PopupLink*>(pending));
                // If popup has already replaced the view, nothing matches: with the old pop-up as
                // serial 4 and the new one as 5, the call for 4 leaves 5 open.
                link->desktop->drop_views([&](const View& view) { return view.serial == link->serial; });
                return G_SOURCE_REMOVE;
            },
            new PopupLink(*static_cast<const PopupLink*>(data)));
    }

    // Looks the window up again by label, because it may have closed between the request and this
    // idle call.
    static void run_action(const std::string& window_label, PredefinedItem action) {
        GtkWindow* window = find_window(window_label);
        if (window == nullptr) return;
        switch (action) {
            case PredefinedItem::Separator: return;
            case PredefinedItem::Copy: return edit(window_label, WEBKIT_EDITING_COMMAND_COPY);
            case PredefinedItem::Cut: return edit(window_label, WEBKIT_EDITING_COMMAND_CUT);
            case PredefinedItem::Paste: return edit(window_label, WEBKIT_EDITING_COMMAND_PASTE);
            case PredefinedItem::SelectAll: return edit(window_label, WEBKIT_EDITING_COMMAND_SELECT_ALL);
            case PredefinedItem::Undo: return edit(window_label, WEBKIT_EDITING_COMMAND_UNDO);
            case PredefinedItem::Redo: return edit(window_label, WEBKIT_EDITING_COMMAND_REDO);
            case PredefinedItem::Minimize: return gtk_window_iconify(window);
            case PredefinedItem::Maximize:
                return gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
            case PredefinedItem::Fullscreen: return toggle_fullscreen(window);
            case PredefinedItem::CloseWindow: return gtk_window_close(window);
            case PredefinedItem::Quit:
                // gtk_window_close asks a window to close as its close button would, so a window's
                // delete-event handler can still refuse.
                for (GtkWindow* each : shell_windows()) gtk_window_close(each);
                return;
        }
    }

    // Does nothing if the window has no web view.
    static void edit(const std::string& window_label, const char* command) {
        if (WebKitWebView* webview = find_webview(window_label)) webkit_web_view_execute_editing_command(webview, command);
    }

    static void toggle_fullscreen(GtkWindow* window) {
        GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
        // The state is read from the GdkWindow; a window not yet realized has none and counts as
        // not fullscreen.
        const bool fullscreen =
            surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        if (fullscreen) {
            gtk_window_unfullscreen(window);
        } else {
            gtk_window_fullscreen(window);
        }
    }

    Activated listener_;
    std::vector<std::unique_ptr<View>> views_;
    std::uint64_t last_serial_ = 0;
    // True while apply_looks sets a check item's state; on_activate reads it.
    bool applying_ = false;
};

}  // namespace

// Every call makes a separate desktop with its own views and listener, so the menu commands must
// keep to one.
std::shared_ptr<MenuDesktop> gtk_menu_desktop() { return std::make_shared<GtkMenuDesktop>(); }

}  // namespace webshell::plugins
