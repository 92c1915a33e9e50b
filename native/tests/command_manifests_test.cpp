// Each command group's commands agree with its permission manifest (permissions/*.json): a
// command written in C++ and not defined in the manifest, or defined and not written, fails
// here. The groups are the ones the running program has: the shell's built-in groups and the
// program's three plugins.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fs/fs_plugin.hpp"
#include "global_shortcut/global_shortcut.hpp"
#include "opener/opener.hpp"
#include "permissions/runtime_authority.hpp"
#include "webshell/plugins.hpp"

namespace {

using nlohmann::json;
using Names = std::set<std::string, std::less<>>;

// Where a group stands.
struct Group {
    enum class State {
        Written,  // offers exactly its manifest's commands, except `left_out`
        Absent,   // the shell has no such group, by design
    };
    State state = State::Written;
    // Commands the manifest defines that the group deliberately does not offer. None of them
    // may be one the capability allows.
    Names left_out;
};

Group written(Names left_out = {}) { return Group{Group::State::Written, std::move(left_out)}; }
Group absent() { return Group{Group::State::Absent, {}}; }

// Every group that has a manifest.
const std::map<std::string, Group, std::less<>>& groups() {
    static const std::map<std::string, Group, std::less<>> table = {
        // app, webview and window leave out what the capability does not allow: the commands
        // that change the application, a window or a web view, and the default icon.
        {"app", written({"app_hide", "app_show", "default_window_icon", "set_app_theme"})},
        {"event", written()},
        {"fs", written({"size"})},
        {"global-shortcut", written()},
        {"image", written()},
        {"menu", written()},
        {"opener", written()},
        {"path", written()},
        {"resources", written()},
        {"tray", absent()},
        {"webview", written({"clear_all_browsing_data", "create_webview", "create_webview_window", "print",
                             "reparent", "set_webview_background_color", "set_webview_focus",
                             "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
                             "webview_hide", "webview_show"})},
        {"window",
         written({"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
                  "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
                  "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
                  "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
                  "set_focus", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
                  "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
                  "set_progress_bar", "set_resizable", "set_shadow", "set_size", "set_size_constraints",
                  "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
                  "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
                  "toggle_maximize", "unmaximize", "unminimize"})},
    };
    return table;
}

// Names the capability allows as commands of a plugin that are permissions, not commands.
const std::set<std::string, std::less<>> kAllowedNonCommands = {"plugin:fs|scope-app-index",
                                                                "plugin:fs|scope-app-recursive"};

// The commands each manifest defines, by plugin name ("core:path" -> "path").
std::map<std::string, Names, std::less<>> defined_commands() {
    std::map<std::string, Names, std::less<>> defined;
    for (const auto& entry : std::filesystem::directory_iterator(QUILL_PERMISSIONS_DIR)) {
        if (entry.path().extension() != ".json") continue;
        const json document = json::parse(std::ifstream(entry.path()));
        if (!document.contains("manifests")) continue;  // a scope schema
        for (const auto& manifest : document.at("manifests")) {
            const auto key = manifest.at("key").get<std::string>();
            if (key == "core") continue;  // the umbrella manifest has no commands of its own
            const std::string plugin = key.starts_with("core:") ? key.substr(5) : key;
            const auto commands = manifest.value("commands", std::vector<std::string>{});
            defined[plugin] = Names(commands.begin(), commands.end());
        }
    }
    return defined;
}

// The plugins of the running program, by name. Listing commands needs no desktop backend.
std::map<std::string, std::unique_ptr<webshell::Plugin>, std::less<>> program_groups() {
    using namespace webshell::plugins;
    std::map<std::string, std::unique_ptr<webshell::Plugin>, std::less<>> plugins;
    for (const auto name : kBuiltinCommandGroups) plugins.emplace(name, builtin_command_group(name));
    plugins.emplace("global-shortcut", make_global_shortcut({}, nullptr));
    plugins.emplace("fs", make_file_system(nullptr));
    plugins.emplace("opener", make_opener({}, nullptr));
    return plugins;
}

Names offered_commands(const webshell::Plugin& plugin) {
    const auto listed = plugin.commands();
    Names names(listed.begin(), listed.end());
    EXPECT_EQ(names.size(), listed.size()) << plugin.name() << " lists a command twice";
    return names;
}

// The commands the capability allows, by plugin name.
std::map<std::string, Names, std::less<>> allowed_commands() {
    std::map<std::string, Names, std::less<>> allowed;
    const auto authority = quillorent::make_runtime_authority();
    for (const auto& [full_name, grants] : authority.resolved().allowed_commands) {
        const auto bar = full_name.find('|');
        allowed[full_name.substr(7, bar - 7)].insert(full_name.substr(bar + 1));
    }
    return allowed;
}

Names without(const Names& names, const Names& removed) {
    Names rest;
    std::ranges::set_difference(names, removed, std::inserter(rest, rest.end()));
    return rest;
}

Names common(const Names& a, const Names& b) {
    Names both;
    std::ranges::set_intersection(a, b, std::inserter(both, both.end()));
    return both;
}

template <typename Map>
Names keys_of(const Map& map) {
    Names keys;
    for (const auto& [key, value] : map) keys.insert(key);
    return keys;
}

TEST(CommandManifests, EveryGroupHasAManifestAndAState) {
    const auto defined = defined_commands();
    EXPECT_EQ(keys_of(defined), keys_of(groups()));
    const auto plugins = program_groups();
    for (const auto& [name, group] : groups()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(plugins.contains(name), group.state != Group::State::Absent);
    }
    EXPECT_EQ(keys_of(plugins), without(keys_of(groups()), {"tray"}));
}

TEST(CommandManifests, WrittenGroupsOfferTheirManifestsCommands) {
    const auto defined = defined_commands();
    const auto allowed = allowed_commands();
    const auto plugins = program_groups();
    for (const auto& [name, group] : groups()) {
        if (group.state != Group::State::Written) continue;
        SCOPED_TRACE(name);
        const auto& manifest = defined.at(name);
        const auto offered = offered_commands(*plugins.at(name));
        EXPECT_EQ(without(offered, manifest), Names{}) << "offered but not defined by the manifest";
        EXPECT_EQ(without(without(manifest, offered), group.left_out), Names{})
            << "defined by the manifest but not offered";
        EXPECT_EQ(common(offered, group.left_out), Names{}) << "offered although listed as left out";
        EXPECT_EQ(without(group.left_out, manifest), Names{}) << "left out but not defined by the manifest";
        const auto found = allowed.find(name);
        EXPECT_EQ(common(group.left_out, found == allowed.end() ? Names{} : found->second), Names{})
            << "left out although the capability allows them";
    }
}

TEST(CommandManifests, EveryAllowedNameIsADefinedCommand) {
    const auto defined = defined_commands();
    for (const auto& [plugin, commands] : allowed_commands()) {
        for (const auto& command : commands) {
            const std::string full_name = "plugin:" + plugin + "|" + command;
            const auto manifest = defined.find(plugin);
            const bool is_command = manifest != defined.end() && manifest->second.contains(command);
            EXPECT_NE(is_command, kAllowedNonCommands.contains(full_name)) << full_name;
        }
    }
}

}  // namespace
