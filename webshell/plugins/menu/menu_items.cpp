/*
 * Turns the JSON a page sends about menus into item descriptions, and holds the tables and rules
 * those descriptions obey. The constexpr tables pair each enumerator with its names and texts, and
 * both the readers and the error messages draw on them. A new item passes from
 * ArgReader<MenuEntry> to read_item_spec, which reads the options, checks them against has_feature
 * and then fills in defaults, so an option that does not fit the kind is an error and is never
 * dropped silently. Nothing here keeps state between calls.
 */
#include "menu/menu_items.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace webshell::plugins {
namespace {

using nlohmann::json;

// One kind with its two spellings: `name` is matched exactly against arguments, while `noun` only
// goes into sentences.
struct KindRow {
    ItemKind kind;
    std::string_view name;  // in arguments and answers
    std::string_view noun;  // in error texts
};

// Every ItemKind needs a row here, because kind_row() dereferences its search result without
// testing for the end. The row order is also the order in which unknown-variant errors list the
// names.
constexpr std::array kKinds = std::to_array<KindRow>({
    {ItemKind::Menu, "Menu", "menu"},
    {ItemKind::Submenu, "Submenu", "submenu"},
    {ItemKind::Normal, "MenuItem", "menu item"},
    {ItemKind::Check, "Check", "check menu item"},
    {ItemKind::Icon, "Icon", "icon menu item"},
    {ItemKind::Predefined, "Predefined", "predefined menu item"},
});

// One predefined item with the defaults a new one starts from; predefined_spec() copies `text` and
// parses `accelerator`.
struct PredefinedRow {
    PredefinedItem item;
    std::string_view name;
    std::string_view text;
    std::string_view accelerator;  // empty: none
};

// Every PredefinedItem needs a row, as predefined_row() does not test for a miss. A non-empty
// accelerator must be one parse_accelerator() accepts, since predefined_spec() takes the result's
// value without looking for an error.
constexpr std::array kPredefined = std::to_array<PredefinedRow>({
    {PredefinedItem::Separator, "Separator", "", ""},
    {PredefinedItem::Copy, "Copy", "Copy", "Ctrl+C"},
    {PredefinedItem::Cut, "Cut", "Cut", "Ctrl+X"},
    {PredefinedItem::Paste, "Paste", "Paste", "Ctrl+V"},
    {PredefinedItem::SelectAll, "SelectAll", "Select All", "Ctrl+A"},
    {PredefinedItem::Undo, "Undo", "Undo", "Ctrl+Z"},
    {PredefinedItem::Redo, "Redo", "Redo", "Ctrl+Shift+Z"},
    {PredefinedItem::Minimize, "Minimize", "Minimize", ""},
    {PredefinedItem::Maximize, "Maximize", "Maximize", ""},
    {PredefinedItem::Fullscreen, "Fullscreen", "Full Screen", "F11"},
    {PredefinedItem::CloseWindow, "CloseWindow", "Close Window", "Ctrl+W"},
    {PredefinedItem::Quit, "Quit", "Quit", "Ctrl+Q"},
});

// One feature with the words for its two errors: `option` when a new item is given something its
// kind lacks, `missing` when an existing item is asked for it.
struct FeatureRow {
    Feature feature;
    std::string_view option;  // the option of a new item that sets it
    std::string_view missing;  // what an item without it "is": "<item> has no text"
};

// `missing` is appended straight after an item's description, so each text must read on from it:
// "menu 3" and the Text row give "menu 3 has no text". Each Feature needs a row for feature_row().
constexpr std::array kFeatures = std::to_array<FeatureRow>({
    {Feature::Text, "text", "has no text"},
    {Feature::Enabled, "enabled", "cannot be enabled or disabled"},
    {Feature::Checked, "checked", "is not a check menu item"},
    {Feature::Accelerator, "accelerator", "cannot have an accelerator"},
    {Feature::Icon, "icon", "is not an icon menu item"},
    {Feature::Items, "items", "holds no items: only a menu or a submenu does"},
});

const KindRow& kind_row(ItemKind kind) {
    return *std::ranges::find(kKinds, kind, &KindRow::kind);
}

const PredefinedRow& predefined_row(PredefinedItem item) {
    return *std::ranges::find(kPredefined, item, &PredefinedRow::item);
}

const FeatureRow& feature_row(Feature feature) {
    return *std::ranges::find(kFeatures, feature, &FeatureRow::feature);
}

// "`Menu`, `MenuItem`, ..." for unknown-variant errors.
template <typename Rows>
std::string name_list(const Rows& rows) {
    // Works on any table whose rows have a `name`; the separator is added only once the list has
    // content, so there is no leading comma.
    std::string list;
    for (const auto& row : rows) {
        if (!list.empty()) list += ", ";
        list.append("`").append(row.name).append("`");
    }
    return list;
}

// The row whose name is the string `value`.
template <typename Rows>
Result<typename Rows::value_type> read_variant(const json& value, const Rows& rows) {
    // The type is tested first because get_ref below is only valid for a value that really holds a
    // string.
    if (!value.is_string()) return type_error(value, "a string");
    const auto& text = value.get_ref<const std::string&>();
    // The comparison is exact, so "MenuItem" is found but "menuitem" ends in the unknown-variant
    // error.
    const auto found = std::ranges::find(rows, text, [](const auto& row) { return row.name; });
    if (found == rows.end()) {
        return make_error("unknown variant `" + text + "`, expected one of " + name_list(rows));
    }
    // Hands back a copy of the whole row; the callers pick the enumerator out of it.
    return *found;
}

// How option errors name the kind: "a MenuItem", "a Predefined Separator".
std::string kind_article(ItemKind kind, std::optional<PredefinedItem> predefined) {
    std::string text = "a " + std::string(kind_name(kind));
    if (predefined) text.append(" ").append(predefined_name(*predefined));
    return text;
}

// The options of a new item as the page wrote them.
struct ItemOptions {
    std::optional<std::string> id;
    std::optional<std::string> text;
    std::optional<bool> enabled;
    std::optional<bool> checked;
    std::optional<ResourceId> icon;
    std::optional<PredefinedItem> item;
    std::optional<std::vector<MenuEntry>> items;
};

Result<ItemOptions> read_options(const json& options) {
    // Options of null count as no options at all, so the item gets its kind's defaults.
    if (options.is_null()) return ItemOptions{};
    return read_object<ItemOptions>(options, "menu item options (a map)", field("id", &ItemOptions::id),
                                    field("text", &ItemOptions::text), field("enabled", &ItemOptions::enabled),
                                    field("checked", &ItemOptions::checked), field("icon", &ItemOptions::icon),
                                    field("item", &ItemOptions::item), field("items", &ItemOptions::items));
}

// The accelerator option: absent (the kind's default), null (none) or a text.
Result<std::optional<std::optional<Accelerator>>> read_accelerator_option(const json& options) {
    // The outer optional says whether the key was given, the inner one whether there is an
    // accelerator. A missing key leaves the outer one empty, null gives a filled outer with an
    // empty inner, and "Ctrl+S" fills both. Options of null also end here, since null is not an
    // object.
    if (!options.is_object() || !options.contains("accelerator")) return std::optional<std::optional<Accelerator>>{};
    const json& value = options.at("accelerator");
    if (value.is_null()) return std::optional<std::optional<Accelerator>>(std::optional<Accelerator>{});
    auto accelerator = ArgReader<Accelerator>::read(value);
    if (!accelerator) return accelerator.error().with_context("field `accelerator`");
    return std::optional<std::optional<Accelerator>>(std::optional<Accelerator>(std::move(*accelerator)));
}

// The options given that the kind does not have, as an error naming the first.
Result<void> check_applicable(ItemKind kind, const ItemOptions& options, bool accelerator_given) {
    // The two tests on `item` come first, so that from here on `predefined` is set exactly when
    // the kind is Predefined, which is what has_feature() needs to tell a separator from the rest.
    if (kind != ItemKind::Predefined && options.item) {
        return make_error(kind_article(kind, std::nullopt) + " takes no option `item`");
    }
    if (kind == ItemKind::Predefined && !options.item) return make_error("a Predefined item needs the option `item`");
    const std::optional<PredefinedItem> predefined = options.item;
    // The order of the pairs decides which error is reported when several options do not fit: a
    // Check given both `icon` and `items` is refused for `icon`.
    const std::array<std::pair<Feature, bool>, 6> given{{
        {Feature::Text, options.text.has_value()},
        {Feature::Enabled, options.enabled.has_value()},
        {Feature::Checked, options.checked.has_value()},
        {Feature::Accelerator, accelerator_given},
        {Feature::Icon, options.icon.has_value()},
        {Feature::Items, options.items.has_value()},
    }};
    for (const auto& [feature, present] : given) {
        if (present && !has_feature(kind, predefined, feature)) {
            return make_error(kind_article(kind, predefined) + " takes no option `" +
                              std::string(feature_row(feature).option) + "`");
        }
    }
    return {};
}

// The starting point for a predefined item, taken from its table row: Copy gets the text "Copy"
// and Ctrl+C, a separator an empty text and no accelerator.
ItemSpec predefined_spec(PredefinedItem item) {
    ItemSpec spec;
    spec.kind = ItemKind::Predefined;
    spec.predefined = item;
    spec.text = std::string(predefined_row(item).text);
    if (const auto accelerator = predefined_row(item).accelerator; !accelerator.empty()) {
        spec.accelerator = parse_accelerator(accelerator).value();
    }
    return spec;
}

// Builds a submenu whose entries are new items rather than resource ids, since nothing has been
// given an id at this stage.
ItemSpec submenu_spec(std::string text, std::initializer_list<PredefinedItem> items) {
    ItemSpec spec;
    spec.kind = ItemKind::Submenu;
    spec.text = std::move(text);
    for (const PredefinedItem item : items) spec.items.push_back(MenuEntry{predefined_spec(item)});
    return spec;
}

}  // namespace

std::string_view kind_name(ItemKind kind) { return kind_row(kind).name; }

std::string_view predefined_name(PredefinedItem item) { return predefined_row(item).name; }

// The one place that decides which kind has which feature; option checks here and node_with() in
// the menu tree both ask it. Check and Icon extend Normal by calling back with that kind, so a
// feature added to Normal reaches them and the predefined items too, except the separator.
bool has_feature(ItemKind kind, std::optional<PredefinedItem> predefined, Feature feature) {
    switch (kind) {
        case ItemKind::Menu: return feature == Feature::Items;
        case ItemKind::Submenu: return feature == Feature::Text || feature == Feature::Enabled || feature == Feature::Items;
        case ItemKind::Normal:
            return feature == Feature::Text || feature == Feature::Enabled || feature == Feature::Accelerator;
        case ItemKind::Check: return has_feature(ItemKind::Normal, std::nullopt, feature) || feature == Feature::Checked;
        case ItemKind::Icon: return has_feature(ItemKind::Normal, std::nullopt, feature) || feature == Feature::Icon;
        case ItemKind::Predefined:
            // An empty `predefined` compares unequal to Separator, so a Predefined kind without
            // its item counts as having the normal features.
            return predefined != PredefinedItem::Separator && has_feature(ItemKind::Normal, std::nullopt, feature);
    }
    return false;
}

std::string_view item_noun(ItemKind kind, std::optional<PredefinedItem> predefined) {
    // Only the separator has a noun of its own; an empty `predefined` compares unequal to it and
    // falls through to the kind's noun.
    return predefined == PredefinedItem::Separator ? "separator" : kind_row(kind).noun;
}

std::string describe_item(ItemKind kind, std::optional<PredefinedItem> predefined, ResourceId rid) {
    return std::string(item_noun(kind, predefined)) + " " + std::to_string(rid);
}

// Without a handler the spec is left as it is, for a predefined item too, so a null handler there
// is no error. Only the channel's id is kept. The spec's kind must already be set, as the refusal
// depends on it.
Result<void> set_handler(ItemSpec& spec, std::optional<Channel> handler) {
    if (!handler) return {};
    if (spec.kind == ItemKind::Predefined) {
        return make_error("a Predefined item takes no handler: the shell performs its action");
    }
    spec.handler = handler->id;
    return {};
}

// `item` is the finished description, such as one made by describe_item(), not a bare name.
Error missing_feature(const std::string& item, Feature feature) {
    return make_error(item + " " + std::string(feature_row(feature).missing));
}

Result<ItemSpec> read_item_spec(ItemKind kind, const json& options) {
    auto given = read_options(options);
    if (!given) return given.error();
    auto accelerator = read_accelerator_option(options);
    if (!accelerator) return accelerator.error();
    // Runs before anything is built, so the assignments below need not ask again whether the kind
    // has the feature.
    if (auto applicable = check_applicable(kind, *given, accelerator->has_value()); !applicable) {
        return applicable.error();
    }
    // Only a Predefined item can still have `item` here. Its usual text and accelerator go in
    // first, and the options given then overwrite them.
    ItemSpec spec = given->item ? predefined_spec(*given->item) : ItemSpec{};
    spec.kind = kind;
    spec.id = std::move(given->id);
    if (given->text) spec.text = std::move(*given->text);
    spec.enabled = given->enabled.value_or(true);
    spec.checked = given->checked.value_or(false);
    // Tests the outer optional only. For Copy, a missing key keeps Ctrl+C, while null assigns an
    // empty inner optional and so takes Ctrl+C away.
    if (*accelerator) spec.accelerator = std::move(**accelerator);
    // Still just a resource id; it is not turned into an image here.
    spec.icon = given->icon;
    if (given->items) spec.items = std::move(*given->items);
    return spec;
}

ItemSpec default_menu_spec() {
    using enum PredefinedItem;
    ItemSpec menu;
    menu.kind = ItemKind::Menu;
    // The loop variable is a copy on purpose: elements of an initializer list are const, so moving
    // from them directly would copy anyway.
    for (auto submenu : {
             submenu_spec("File", {CloseWindow, Quit}),
             submenu_spec("Edit", {Undo, Redo, Separator, Cut, Copy, Paste, Separator, SelectAll}),
             submenu_spec("View", {Fullscreen}),
             submenu_spec("Window", {Minimize, Maximize}),
         }) {
        menu.items.push_back(MenuEntry{std::move(submenu)});
    }
    return menu;
}

}  // namespace webshell::plugins

namespace webshell {

using nlohmann::json;
using plugins::ItemKind;
using plugins::MenuEntry;

// Matches against the kind table and keeps only the enumerator of the row found.
Result<ItemKind> ArgReader<ItemKind>::read(const json& value) {
    auto row = plugins::read_variant(value, plugins::kKinds);
    if (!row) return row.error();
    return row->kind;
}

Result<plugins::PredefinedItem> ArgReader<plugins::PredefinedItem>::read(const json& value) {
    auto row = plugins::read_variant(value, plugins::kPredefined);
    if (!row) return row.error();
    return row->item;
}

Result<plugins::Accelerator> ArgReader<plugins::Accelerator>::read(const json& value) {
    if (!value.is_string()) return type_error(value, "an accelerator string");
    return plugins::parse_accelerator(value.get_ref<const std::string&>());
}

Result<MenuEntry> ArgReader<MenuEntry>::read(const json& value) {
    // Anything that is not an object has to be an id. The id reader's own error is replaced by one
    // that names both accepted forms.
    if (!value.is_object()) {
        auto rid = ArgReader<ResourceId>::read(value);
        if (!rid) return type_error(value, "a resource id or a map describing a new item");
        return MenuEntry{*rid};
    }
    auto kind = value.contains("kind") ? ArgReader<ItemKind>::read(value.at("kind")) : Result<ItemKind>(ItemKind::Normal);
    if (!kind) return kind.error().with_context("field `kind`");
    // Refused while reading, before any item exists; MenuTree::check_adoptable() applies the same
    // rule to menus that already have an id.
    if (*kind == ItemKind::Menu) return make_error("a Menu cannot go inside another menu; use a Submenu");
    // The whole object doubles as the options, since `kind` and `handler` sit beside them in the
    // same map. Its `items` become entries as well, so descriptions can nest.
    auto spec = plugins::read_item_spec(*kind, value);
    if (!spec) return spec.error();
    auto handler = value.contains("handler") ? ArgReader<std::optional<Channel>>::read(value.at("handler"))
                                             : Result<std::optional<Channel>>(std::optional<Channel>{});
    if (!handler) return handler.error().with_context("field `handler`");
    // Comes after read_item_spec() because set_handler() looks at the kind in the finished spec.
    if (auto set = plugins::set_handler(*spec, *handler); !set) return set.error();
    return MenuEntry{std::move(*spec)};
}

Result<std::vector<MenuEntry>> ArgReader<std::vector<MenuEntry>>::read(const json& value) {
    // A lone entry becomes a list of one, and its error carries no index.
    if (!value.is_array()) {
        auto entry = ArgReader<MenuEntry>::read(value);
        if (!entry) return entry.error();
        return std::vector<MenuEntry>{std::move(*entry)};
    }
    std::vector<MenuEntry> entries;
    for (std::size_t index = 0; index < value.size(); ++index) {
        auto entry = ArgReader<MenuEntry>::read(value[index]);
        // The index counts from 0, so a fault in the third entry is reported under "item 2". The
        // first bad entry ends the reading and no partial list is returned.
        if (!entry) return entry.error().with_context("item " + std::to_string(index));
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace webshell
