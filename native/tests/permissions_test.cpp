// The program's permission tables: the 13 manifests, the resolved capability "default", and
// the decisions the command bridge makes with them.
#include "permissions/runtime_authority.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/command_router.hpp"

namespace {

using namespace std::string_literals;
using nlohmann::json;
using testing::ElementsAreArray;
using webshell::acl::CallOrigin;
using webshell::acl::Manifest;
using webshell::acl::Permission;
using webshell::acl::PermissionSet;

// Built on first use and then shared, read-only, by the tests of this process; the initialization
// of a local static runs once even with several threads.
const webshell::acl::RuntimeAuthority& authority() {
    static const webshell::acl::RuntimeAuthority built = quillorent::make_runtime_authority();
    return built;
}

// An unknown key makes at throw, which is reported as a failure of the running test.
const Manifest& manifest(std::string_view key) { return authority().manifests().at(std::string(key)); }

// Gives the keys in the map's own order, so that comparing them with a list checks the order along
// with the content.
std::vector<std::string> keys_of(const auto& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

// ------------------------------------------------------------------ manifests

TEST(PermissionManifests, HoldThirteenKeysInByteOrderAndNoAppManifest) {
    // ElementsAreArray compares position by position. "core" comes first because a string sorts
    // before the longer ones that begin with it.
    EXPECT_THAT(keys_of(authority().manifests()),
                ElementsAreArray({"core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                  "core:resources", "core:tray", "core:webview", "core:window", "fs",
                                  "global-shortcut", "opener"}));
    EXPECT_FALSE(authority().manifests().contains("__app-acl__"));
    // With no manifest for the program's own commands there is nothing to check them against,
    // which is why the bridge cases further down expect a local "greet" to be answered without a
    // grant.
    EXPECT_FALSE(authority().checks_app_commands());
}

TEST(PermissionManifests, CountsPerManifest) {
    struct Counts {
        std::string_view key;
        std::size_t permissions;
        std::size_t sets;
        std::size_t default_members;
        bool has_schema;
    };
    // The numbers tie in with later tests: the 146 permissions of core:window are 73 allow rows
    // and 73 deny rows, and the 151 sets of fs are 25 groups of six and one more. The default set
    // of global-shortcut exists but is empty.
    const Counts expected[] = {
        {"core", 0, 0, 9, false},        {"core:app", 14, 0, 3, false},     {"core:event", 8, 0, 4, false},
        {"core:image", 10, 0, 5, false}, {"core:menu", 44, 0, 22, false},   {"core:path", 16, 0, 8, false},
        {"core:resources", 2, 0, 1, false}, {"core:tray", 22, 0, 11, false}, {"core:webview", 34, 0, 4, false},
        {"core:window", 146, 0, 25, false}, {"fs", 136, 151, 3, true},      {"global-shortcut", 10, 0, 0, false},
        {"opener", 7, 0, 3, true},
    };
    for (const auto& row : expected) {
        // Adds the manifest's key to failure messages, which would otherwise not tell the row.
        SCOPED_TRACE(row.key);
        const Manifest& m = manifest(row.key);
        EXPECT_EQ(m.permissions.size(), row.permissions);
        EXPECT_EQ(m.permission_sets.size(), row.sets);
        // Fatal, because the lines below dereference the default set.
        ASSERT_TRUE(m.default_set);
        EXPECT_EQ(m.default_set->identifier, "default");
        // Members are counted as written, not as the commands they lead to: the nine of "core" are
        // the names of nine other default sets.
        EXPECT_EQ(m.default_set->members.size(), row.default_members);
        EXPECT_EQ(m.scope_schema.has_value(), row.has_schema);
    }
}

TEST(PermissionManifests, WindowPermissionsRunAllowRowsThenDenyRows) {
    const auto identifiers = keys_of(manifest("core:window").permissions);
    // Fatal, because fixed positions are read next.
    ASSERT_EQ(identifiers.size(), 146u);
    EXPECT_EQ(identifiers.front(), "allow-available-monitors");
    // The allow rows take positions 0 to 72 and the deny rows 73 to 145, each run from
    // available-monitors to unminimize, so the boundary lies between these two checks.
    EXPECT_EQ(identifiers[72], "allow-unminimize");
    EXPECT_EQ(identifiers[73], "deny-available-monitors");
    EXPECT_EQ(identifiers.back(), "deny-unminimize");
}

TEST(PermissionManifests, DefaultSetsKeepTheirStoredMemberOrder) {
    // The lists are compared in order, and that order is not alphabetical: core:app has version
    // before name. A member may be a permission, a set such as fs's "deny-default", or, in "core",
    // the default set of another manifest.
    const std::pair<std::string_view, std::vector<std::string>> expected[] = {
        {"core:app", {"allow-version", "allow-name", "allow-shell-version"}},
        {"core:path",
         {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
          "allow-extname", "allow-basename", "allow-is-absolute"}},
        {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
        {"fs", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
        {"core",
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"}},
    };
    for (const auto& [key, members] : expected) {
        SCOPED_TRACE(key);
        EXPECT_EQ(manifest(key).default_set->members, members);
    }
}

TEST(PermissionManifests, DefaultSetDescriptions) {
    const std::string core = manifest("core").default_set->description;
    // Length, beginning and end together pin a text that is not written out in full here.
    EXPECT_EQ(core.size(), 250u);
    EXPECT_TRUE(core.starts_with("Default core plugins set which includes:\n- 'core:path:default'\n"));
    EXPECT_TRUE(core.ends_with("- 'core:tray:default'\n"));

    EXPECT_EQ(manifest("core:window").default_set->description, "Default permissions for the plugin.");
    EXPECT_EQ(manifest("global-shortcut").default_set->description,
              "No features are enabled by default, as we believe\n"
              "the shortcuts can be inherently dangerous and it is\n"
              "application specific if specific shortcuts should be\n"
              "registered or unregistered.\n");
    EXPECT_EQ(manifest("opener").default_set->description,
              "This permission set allows opening `mailto:`, `tel:`, `https://` and `http://` urls using "
              "their default application\nas well as reveal file in directories using default file explorer");

    const std::string fs = manifest("fs").default_set->description;
    EXPECT_TRUE(fs.starts_with("This set of permissions describes the what kind of\nfile system access the "
                               "`fs` plugin has enabled or denied by default.\n\n#### Granted Permissions\n\n"));
    EXPECT_NE(fs.find("\n\n#### Denied Permissions\n\n"), std::string::npos);
    // The text stops right after this heading, with no list of the included permissions behind it.
    EXPECT_TRUE(fs.ends_with("\n\n#### Included permissions within this default permission set:\n"));
}

// Builds an expected row with the remaining fields empty. The tests compare whole permissions, so
// a scope, a platform or a version that the table sets unexpectedly is found too.
Permission allows(std::string id, std::vector<std::string> commands, std::string description) {
    return Permission{.identifier = std::move(id), .description = std::move(description),
                      .allowed_commands = std::move(commands), .denied_commands = {}, .allowed_scope = {},
                      .denied_scope = {}, .platforms = {}, .version = {}};
}

// Goes through allows with no commands and then fills the denied ones, so both kinds of row start
// from the same empty fields.
Permission denies(std::string id, std::vector<std::string> commands, std::string description) {
    Permission p = allows(std::move(id), {}, std::move(description));
    p.denied_commands = std::move(commands);
    return p;
}

// Builds a row that carries paths and no commands. Such rows take effect only together with others
// that allow commands, as the sets further down combine them.
Permission scope_only(std::string id, std::vector<std::string> paths, std::string description) {
    Permission p = allows(std::move(id), {}, std::move(description));
    // The scope starts out absent and has to be created before entries can be pushed into it.
    p.allowed_scope.emplace();
    // An entry is an object, not a bare string: "$VIDEO" becomes {"path": "$VIDEO"}.
    for (auto& path : paths) p.allowed_scope->push_back(json{{"path", std::move(path)}});
    return p;
}

TEST(PermissionManifests, RowsAreWhatTheirRuleOrTableMakes) {
    // Dashes in an identifier stand for underscores in the command: allow-remove-at allows
    // remove_at. Some fs rows allow more than their name says, such as write-file, which brings
    // open and write, while the matching deny row denies the one command. "scope-app-index"
    // appears both as a permission of its own and, in create-app-specific-dirs, in the list of
    // commands; from there it reaches the resolved commands as if it were one.
    const std::pair<std::string_view, Permission> expected[] = {
        {"core:resources", allows("allow-close", {"close"}, "Enables the close command without any pre-configured scope.")},
        {"core:resources", denies("deny-close", {"close"}, "Denies the close command without any pre-configured scope.")},
        {"core:menu", allows("allow-remove-at", {"remove_at"},
                             "Enables the remove_at command without any pre-configured scope.")},
        {"core:tray", denies("deny-set-show-menu-on-left-click", {"set_show_menu_on_left_click"},
                             "Denies the set_show_menu_on_left_click command without any pre-configured scope.")},
        {"core:webview", allows("allow-get-all-webviews", {"get_all_webviews"},
                                "Enables the get_all_webviews command without any pre-configured scope.")},
        {"core:app", allows("allow-shell-version", {"shell_version"},
                            "Enables the shell_version command without any pre-configured scope.")},
        {"fs", allows("allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"},
                      "Enables the read_text_file_lines command without any pre-configured scope.")},
        {"fs", denies("deny-read-text-file-lines", {"read_text_file_lines"},
                      "Denies the read_text_file_lines command without any pre-configured scope.")},
        {"fs", allows("allow-write-file", {"write_file", "open", "write"},
                      "Enables the write_file command without any pre-configured scope.")},
        {"fs", denies("deny-write-file", {"write_file"}, "Denies the write_file command without any pre-configured scope.")},
        {"fs", allows("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"},
                      "This enables all index or metadata related commands without any pre-configured accessible paths.")},
        {"fs", allows("create-app-specific-dirs", {"mkdir", "scope-app-index"},
                      "This permissions allows to create the application specific directories.\n")},
        {"fs", allows("read-app-specific-dirs-recursive",
                      {"read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
                       "exists", "scope-app-recursive"},
                      "This permission allows recursive read functionality on the application\n"
                      "specific base directories. \n")},
        {"fs", allows("deny-webview-data-windows", {},
                      "This denies read access to the\n`$APPLOCALDATA/EBWebView` folder on windows as the webview "
                      "data and configuration values are stored here.\nAllowing access can lead to sensitive "
                      "information disclosure and should be well considered.")},
        {"fs", allows("scope", {}, "An empty permission you can use to modify the global scope.")},
        {"fs", scope_only("scope-app",
                          {"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA", "$APPLOCALDATA/*",
                           "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"},
                          "This scope permits access to all files and list content of top level directories in the "
                          "application folders.")},
        {"fs", scope_only("scope-app-index", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"},
                          "This scope permits to list all files and folders in the application directories.")},
        {"fs", scope_only("scope-video-index", {"$VIDEO"},
                          "This scope permits to list all files and folders in the `$VIDEO`folder.")},
        {"fs", scope_only("scope-resource-recursive", {"$RESOURCE", "$RESOURCE/**"},
                          "This scope permits recursive access to the complete `$RESOURCE` folder, including sub "
                          "directories and files.")},
        {"opener", allows("allow-open-path", {"open_path"}, "Enables the open_path command without any pre-configured scope.")},
    };
    for (const auto& [key, permission] : expected) {
        SCOPED_TRACE(std::string(key) + " " + permission.identifier);
        const auto& permissions = manifest(key).permissions;
        // Fatal, so that a missing row is reported under its name and at does not throw and end
        // the loop.
        ASSERT_TRUE(permissions.contains(permission.identifier));
        EXPECT_EQ(permissions.at(permission.identifier), permission);
    }

    // Built by hand because scope_only makes entries with "path" and these have "url". Their order
    // counts in the comparison, with http before https.
    Permission default_urls = allows("allow-default-urls", {},
                                     "This enables opening `mailto:`, `tel:`, `https://` and `http://` urls using "
                                     "their default application.");
    default_urls.allowed_scope = {json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "http://*"}},
                                  json{{"url", "https://*"}}};
    EXPECT_EQ(manifest("opener").permissions.at("allow-default-urls"), default_urls);
}

TEST(PermissionManifests, FileSystemCommandGroupsRelate) {
    const auto& permissions = manifest("fs").permissions;
    // The lambda returns a copy of the list, so that write_all below can be cut without touching
    // the shared table.
    const auto commands = [&](const char* id) { return permissions.at(id).allowed_commands; };

    // read-all has to be read_dir, then the commands of read-files in their order, then watch and
    // unwatch.
    std::vector<std::string> read_all = {"read_dir"};
    for (const auto& command : commands("read-files")) read_all.push_back(command);
    read_all.insert(read_all.end(), {"watch", "unwatch"});
    EXPECT_EQ(commands("read-all"), read_all);

    std::vector<std::string> write_all = commands("write-all");
    // write-all is mkdir followed by exactly the commands of write-files. The first one is checked
    // before it is removed, so that no other command is dropped unseen.
    ASSERT_EQ(write_all.front(), "mkdir");
    write_all.erase(write_all.begin());
    EXPECT_EQ(commands("write-files"), write_all);

    // Collects the permissions that allow "size". The resolved capability has neither of the two
    // found here, which is why the bridge refuses plugin:fs|size although the plugin knows the
    // command.
    std::vector<std::string> allowing_size;
    for (const auto& [identifier, permission] : permissions) {
        if (std::ranges::count(permission.allowed_commands, "size") > 0) allowing_size.push_back(identifier);
    }
    EXPECT_EQ(allowing_size, (std::vector<std::string>{"allow-size", "read-meta"}));
}

TEST(PermissionManifests, FileSystemSets) {
    // The allow sets pair a group of commands with a scope: allow-app-read joins the commands of
    // read-all to the paths of scope-app. Neither half is enough alone, since the first names no
    // paths and the second no commands.
    const PermissionSet expected[] = {
        {"allow-app-read", "This allows non-recursive read access to the application folders.", {"read-all", "scope-app"}},
        {"allow-appdata-meta",
         "This allows non-recursive read access to metadata of the `$APPDATA` folder, including file listing and "
         "statistics.",
         {"read-meta", "scope-appdata-index"}},
        {"allow-video-write-recursive",
         "This allows full recursive write access to the complete `$VIDEO` folder, files and subdirectories.",
         {"write-all", "scope-video-recursive"}},
        {"deny-default", "This denies access to the shell's dangerous files and folders by default.",
         {"deny-webview-data-linux", "deny-webview-data-windows"}},
    };
    const auto& sets = manifest("fs").permission_sets;
    for (const auto& set : expected) {
        SCOPED_TRACE(set.identifier);
        ASSERT_TRUE(sets.contains(set.identifier));
        EXPECT_EQ(sets.at(set.identifier), set);
    }
    // Six sets for each of the 25 directory groups, plus "deny-default".
    std::set<std::string> groups;
    for (const auto& [identifier, set] : sets) {
        // Cuts "allow-" (6 characters) from the front and "-read" (5) from the back, 11 in all:
        // "allow-app-read" has 14 characters and leaves the 3 of "app". Names that end in
        // "-read-recursive" do not match, so a group is taken from one of its sets.
        if (identifier.ends_with("-read")) groups.insert(identifier.substr(6, identifier.size() - 11));
    }
    // 25 groups of six sets and the single one make 6 * 25 + 1 = 151, the number counted for fs
    // above.
    EXPECT_EQ(groups.size(), 25u);
    EXPECT_TRUE(groups.contains("app") && groups.contains("applocaldata") && groups.contains("template"));
}

TEST(PermissionManifests, ScopeSchemas) {
    // Both schemas end their path description with this text, so it is written once.
    const std::string variables =
        "The pattern can start with a variable that resolves to a system base directory. The variables are: "
        "`$AUDIO`, `$CACHE`, `$CONFIG`, `$DATA`, `$LOCALDATA`, `$DESKTOP`, `$DOCUMENT`, `$DOWNLOAD`, `$EXE`, "
        "`$FONT`, `$HOME`, `$PICTURE`, `$PUBLIC`, `$RUNTIME`, `$TEMPLATE`, `$VIDEO`, `$RESOURCE`, `$APP`, `$LOG`, "
        "`$TEMP`, `$APPCONFIG`, `$APPDATA`, `$APPLOCALDATA`, `$APPCACHE`, `$APPLOG`.";
    // In these nested braces a list made up of pairs that begin with a string becomes an object,
    // and other lists become arrays: {"path"} after "required" is an array of one. json::array is
    // written out where a list must stay an array whatever its elements look like.
    const json fs_schema = {
        {"$schema", "http://json-schema.org/draft-07/schema#"},
        {"anyOf",
         json::array(
             {{{"type", "string"},
               {"description", "A path that can be accessed by the webview when using the fs APIs. FS scope path "
                               "pattern.\n\n" + variables}},
              {{"type", "object"},
               {"required", {"path"}},
               {"properties",
                {{"path",
                  {{"type", "string"},
                   {"description", "A path that can be accessed by the webview when using the fs APIs.\n\n" +
                                       variables}}}}}}})},
        {"description", "FS scope entry."},
        {"title", "FsScopeEntry"},
    };
    // Objects compare without regard to the order in which their keys are written above, while the
    // order of the entries in anyOf counts.
    EXPECT_EQ(*manifest("fs").scope_schema, fs_schema);

    // In draft-07 keywords beside a "$ref" are ignored. Wrapped in allOf, the reference leaves
    // room for the description that each of the two copies below adds.
    const json application = {{"allOf", json::array({{{"$ref", "#/definitions/Application"}}})}};
    json url_app = application;
    url_app["description"] = "An application to open this url with, for example: a web browser such as firefox.";
    json path_app = application;
    path_app["description"] = "An application to open this path with, for example: the desktop's file opener xdg-open.";
    // An entry has either a url or a path, and either form may name an application. The definition
    // at the end allows null, a boolean or a string for it.
    const json opener_schema = {
        {"$schema", "http://json-schema.org/draft-07/schema#"},
        {"anyOf",
         json::array(
             {{{"type", "object"},
               {"required", {"url"}},
               {"properties",
                {{"app", url_app},
                 {"url",
                  {{"type", "string"},
                   {"description",
                    "A URL that can be opened by the webview when using the Opener APIs.\n\n"
                    "Wildcards can be used following the UNIX glob pattern.\n\n"
                    "Examples:\n\n"
                    "- \"https://*\" : allows all HTTPS origin\n\n"
                    "- \"https://*.example.com/docs/*\" : allows any subdomain of example.com under the path /docs\n\n"
                    "- \"https://example.com/downloads/*\" : allows every URL that begins with "
                    "https://example.com/downloads/"}}}}}},
              {{"type", "object"},
               {"required", {"path"}},
               {"properties",
                {{"app", path_app},
                 {"path",
                  {{"type", "string"},
                   {"description",
                    "A path that can be opened by the webview when using the Opener APIs.\n\n" + variables}}}}}}})},
        {"definitions",
         {{"Application",
           {{"description", "Opener scope application."},
            {"anyOf", json::array({{{"type", "null"}, {"description", "Open in default application."}},
                                   {{"type", "boolean"}, {"description", "If true, allow open with any application."}},
                                   {{"type", "string"}, {"description", "Allow specific application to open with."}}})}}}}},
        {"description", "Opener scope entry."},
        {"title", "OpenerScopeEntry"},
    };
    EXPECT_EQ(*manifest("opener").scope_schema, opener_schema);
}

// ------------------------------------------------------------------ resolved capability

TEST(ResolvedCapability, AllowsExactlyTheListedCommandsWithTheirGrants) {
    // Plugins and their commands are listed in byte order, because the names built from them are
    // compared with the keys of a sorted map. The "core:" of the manifest keys is gone here: the
    // commands of core:app are called as plugin:app|name.
    const std::vector<std::pair<std::string, std::vector<std::string>>> by_plugin = {
        {"app", {"name", "shell_version", "version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
                "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
                "scope-app-index", "scope-app-recursive", "seek", "stat", "truncate", "unwatch", "watch", "write",
                "write_file", "write_text_file"}},
        {"global-shortcut", {"is_registered", "register", "unregister"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                  "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                    "inner_size", "internal_toggle_maximize", "is_closable", "is_decorated", "is_enabled", "is_focused",
                    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
                    "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
                    "scale_factor", "theme", "title"}},
    };
    // Commands that more than one granted permission allows; each brings a grant of its own. Seven
    // have one grant extra and read_text_file has two, so the total is 114 + 7 + 2 = 123.
    const std::map<std::string, std::size_t> repeated = {
        {"plugin:fs|exists", 2},    {"plugin:fs|mkdir", 2},      {"plugin:fs|read_dir", 2},
        {"plugin:fs|read_file", 2}, {"plugin:fs|read_text_file", 3}, {"plugin:fs|read_text_file_lines", 2},
        {"plugin:fs|read_text_file_lines_next", 2}, {"plugin:fs|write_text_file", 2},
    };
    std::vector<std::string> names;
    for (const auto& [plugin, commands] : by_plugin) {
        // Makes the form in which the bridge is called, such as "plugin:fs|read_file".
        for (const auto& command : commands) names.push_back("plugin:" + plugin + "|" + command);
    }

    const auto& resolved = authority().resolved();
    EXPECT_EQ(keys_of(resolved.allowed_commands), names);
    // The one form that the grants take: bound to the window "main" and with no scope of their
    // own. With the context left at its default they do not serve a remote caller, as the bridge
    // cases show.
    const webshell::acl::Grant main_window{.context = {}, .windows = {webshell::acl::Pattern("main")},
                                           .webviews = {}, .scope_id = {}};
    std::size_t grant_total = 0;
    for (const auto& [name, grants] : resolved.allowed_commands) {
        SCOPED_TRACE(name);
        const auto found = repeated.find(name);
        // A command that is not in the table of repetitions has to have exactly one grant.
        EXPECT_EQ(grants.size(), found == repeated.end() ? 1u : found->second);
        for (const auto& grant : grants) EXPECT_EQ(grant, main_window);
        grant_total += grants.size();
    }
    EXPECT_EQ(names.size(), 114u);
    EXPECT_EQ(grant_total, 123u);
    EXPECT_TRUE(resolved.denied_commands.empty());
    // No command carries a scope of its own; what the capability grants in paths and URLs is kept
    // per plugin, as the next test checks.
    EXPECT_TRUE(resolved.command_scopes.empty());
}

TEST(ResolvedCapability, GlobalScopesOfFsAndOpener) {
    const auto& scopes = authority().resolved().global_scopes;
    // Only plugins with scope entries have a key here, so for others, such as path, a call brings
    // no global scope at all.
    EXPECT_THAT(keys_of(scopes), ElementsAreArray({"fs", "opener"}));
    const webshell::acl::Scope fs{{json{{"path", "$RESOURCE"}}, json{{"path", "$RESOURCE/**"}},
                                   json{{"path", "$VIDEO"}}, json{{"path", "$VIDEO/*"}}},
                                  {}};
    // The same four entries, in the same order, as the permission allow-default-urls holds.
    const webshell::acl::Scope opener{{json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "http://*"}},
                                       json{{"url", "https://*"}}},
                                      {}};
    EXPECT_EQ(scopes.at("fs"), fs);
    EXPECT_EQ(scopes.at("opener"), opener);
}

// ------------------------------------------------------------------ decisions at the bridge

// Stands in for a registered plugin: knows a few commands and records what a call brought.
class FakePlugin final : public webshell::Plugin {
public:
    FakePlugin(std::string name, std::set<std::string, std::less<>> commands)
        : name_(std::move(name)), commands_(std::move(commands)) {}
    std::string_view name() const override { return name_; }
    webshell::Result<void> setup(webshell::PluginHost&, const json*) override { return {}; }
    bool handle(std::string_view command, webshell::Invoke call) override {
        // False means that the plugin does not know the command, which the router answers with
        // "Command ... not found". The count below is not raised in that case.
        if (!commands_.contains(command)) return false;
        ++calls;
        // Copied out because the call belongs to this function and is gone once it returns.
        grants = call.grants;
        global_scope = call.global_scope;
        call.reply.resolve(name_ + " ran " + std::string(command));
        return true;
    }

    int calls = 0;
    // Empty until a command has been handled. global_scope stays empty even then if the call
    // brought none.
    std::optional<std::vector<webshell::acl::Grant>> grants;
    std::optional<webshell::acl::Scope> global_scope;

private:
    std::string name_;
    // The transparent comparison lets contains take a string_view without first making a string of
    // it.
    std::set<std::string, std::less<>> commands_;
};

// The program's plugins and the shell's built-in groups as the running program registers them
// (no tray group), each knowing the commands the cases call.
class Bridge {
public:
    // The list includes commands that the table does not allow, such as window's close and fs's
    // size, so that a refusal cannot be due to a plugin that lacks the command. There is no tray,
    // so its allowed commands show what happens when the plugin is absent.
    Bridge() {
        add("__channel__", {"fetch"});
        add("app", {"name"});
        add("path", {"join", "resolve_directory"});
        add("window", {"title", "close"});
        add("global-shortcut", {"register", "unregister_all"});
        add("fs", {"read_file", "read_text_file", "size"});
        add("opener", {"open_url", "open_path"});
    }

    // Sends one call through a router made for it and returns the reply. The plugins outlast the
    // router, so what they recorded can be looked at afterwards.
    webshell::ReplyValue call(std::string name, CallOrigin origin = CallOrigin::local(),
                              std::string window = "main") {
        // Written by the reply callback through a reference and read as soon as route returns, so
        // this works only for calls that are answered before then. The fakes here answer at once.
        std::optional<webshell::ReplyValue> answer;
        const webshell::CommandRouter router(plugins_, [this](webshell::Invoke invoke) { return greet(std::move(invoke)); },
                                             authority());
        router.route(webshell::Invoke{
            .command = std::move(name), .body = json::object(), .window_label = std::move(window),
            .webview_label = "main", .origin = std::move(origin), .headers = {},
            .reply = webshell::Reply([&](webshell::ReplyValue value) { answer = std::move(value); }),
            .grants = {}, .global_scope = {}});
        // Not an ASSERT, because those can only be used in functions that return void. The failed
        // answer below stands in, so that the caller can go on.
        EXPECT_TRUE(answer) << "the call was left unanswered";
        return answer.value_or(webshell::ReplyValue{false, "no answer"});
    }

    const FakePlugin& plugin(std::string_view name) const { return *fakes_.at(std::string(name)); }

    // Sums the commands that were carried out. A command that reached a plugin which does not know
    // it adds nothing.
    int plugin_calls() const {
        int total = 0;
        for (const auto& [name, fake] : fakes_) total += fake->calls;
        return total;
    }

    // Filled before greet looks at the name, so it also shows commands that reached the handler
    // and were not found there.
    std::vector<std::string> handled_app_commands;

private:
    void add(std::string name, std::set<std::string, std::less<>> commands) {
        // The name is copied, not moved, because the next line needs it as a key.
        auto fake = std::make_unique<FakePlugin>(name, std::move(commands));
        // The pointer is taken before the move empties fake. From then on plugins_ owns the
        // plugin, and the pointer holds as long as the list keeps it, which the differing names
        // ensure: a second plugin of the same name would replace the first.
        fakes_[name] = fake.get();
        plugins_.add(std::move(fake));
    }

    bool greet(webshell::Invoke invoke) {
        handled_app_commands.push_back(invoke.command);
        if (invoke.command != "greet") return false;
        invoke.reply.resolve("Hello");
        return true;
    }

    webshell::PluginList plugins_;
    std::map<std::string, FakePlugin*> fakes_;
};

// The text of a refusal by the table. It differs from the "not found" texts, so the cases can tell
// at which stage a call was stopped.
std::string refused(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

TEST(AccessDecision, BridgeAnswersWithTheRealTable) {
    const auto remote = CallOrigin::remote("https://example.org/index.html");
    struct Case {
        std::string name;
        CallOrigin origin;
        std::string window;
        bool ok;
        std::string reply;
    };
    // A call passes up to three stages, and the expected text names the one that ended it: the
    // table refuses it, no plugin has the name, or the plugin or the program's handler does not
    // know the command. ok is true only where a command ran.
    const Case cases[] = {
        // The front end's three calls.
        {"plugin:global-shortcut|register", CallOrigin::local(), "main", true, "global-shortcut ran register"},
        {"plugin:path|resolve_directory", CallOrigin::local(), "main", true, "path ran resolve_directory"},
        {"plugin:path|join", CallOrigin::local(), "main", true, "path ran join"},
        // Commands the plugins have but the table does not allow.
        {"plugin:global-shortcut|unregister_all", CallOrigin::local(), "main", false,
         refused("plugin:global-shortcut|unregister_all")},
        {"plugin:fs|size", CallOrigin::local(), "main", false, refused("plugin:fs|size")},
        {"plugin:opener|open_path", CallOrigin::local(), "main", false, refused("plugin:opener|open_path")},
        {"plugin:window|close", CallOrigin::local(), "main", false, refused("plugin:window|close")},
        // Every grant is local and for the window "main".
        {"plugin:global-shortcut|register", remote, "main", false, refused("plugin:global-shortcut|register")},
        {"plugin:path|resolve_directory", remote, "main", false, refused("plugin:path|resolve_directory")},
        {"plugin:path|join", remote, "main", false, refused("plugin:path|join")},
        {"plugin:path|join", CallOrigin::local(), "settings", false, refused("plugin:path|join")},
        // Names are compared byte for byte.
        {"plugin:path|Join", CallOrigin::local(), "main", false, refused("plugin:path|Join")},
        {"plugin:Path|join", CallOrigin::local(), "main", false, refused("plugin:Path|join")},
        {"plugin:path|join ", CallOrigin::local(), "main", false, refused("plugin:path|join ")},
        // Allowed, but nothing answers to the name.
        {"plugin:tray|new", CallOrigin::local(), "main", false, "plugin tray not found"},
        {"plugin:tray|set_visible", CallOrigin::local(), "main", false, "plugin tray not found"},
        {"plugin:fs|scope-app-index", CallOrigin::local(), "main", false, "Command plugin:fs|scope-app-index not found"},
        {"plugin:fs|scope-app-recursive", CallOrigin::local(), "main", false,
         "Command plugin:fs|scope-app-recursive not found"},
        // The program's own commands are not checked against the table: they are the program
        // pages' own, which a remote caller does not reach.
        {"greet", CallOrigin::local(), "main", true, "Hello"},
        {"greet", remote, "main", false, refused("greet")},
        {"shutdown", CallOrigin::local(), "main", false, "Command shutdown not found"},
        // The channel fetch is delivered to the program's pages whatever the table says.
        {"plugin:__channel__|fetch", CallOrigin::local(), "main", true, "__channel__ ran fetch"},
        {"plugin:__channel__|fetch", CallOrigin::local(), "other", true, "__channel__ ran fetch"},
        {"plugin:__channel__|fetch", remote, "main", false, refused("plugin:__channel__|fetch")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " from " + c.window + (c.origin.kind == CallOrigin::Kind::Local ? " (local)" : " (remote)"));
        // Made anew for each case, so that the counts checked below start at zero.
        Bridge bridge;
        const auto answer = bridge.call(c.name, c.origin, c.window);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.value, json(c.reply));
        // Only a refusal by the table has to leave everything untouched. The "not found" answer to
        // "shutdown", for one, comes after the handler has seen and recorded the command.
        if (!c.ok && c.reply == refused(c.name)) {
            EXPECT_EQ(bridge.plugin_calls(), 0);
            EXPECT_TRUE(bridge.handled_app_commands.empty());
        }
    }
}

TEST(AccessDecision, PluginReceivesItsGrantsAndGlobalScope) {
    Bridge bridge;
    ASSERT_TRUE(bridge.call("plugin:fs|read_text_file").ok);
    const auto& fs = bridge.plugin("fs");
    ASSERT_TRUE(fs.grants);
    // The three grants that the table holds for read_text_file are all passed on, not just the
    // first that matches.
    EXPECT_EQ(fs.grants->size(), 3u);
    EXPECT_EQ(fs.global_scope, authority().global_scope("fs"));

    ASSERT_TRUE(bridge.call("plugin:opener|open_url").ok);
    EXPECT_EQ(bridge.plugin("opener").global_scope, authority().global_scope("opener"));

    ASSERT_TRUE(bridge.call("plugin:path|join").ok);
    ASSERT_TRUE(bridge.plugin("path").grants);
    EXPECT_EQ(bridge.plugin("path").grants->size(), 1u);
    // Absent rather than present and empty: the table has no scope entry for path.
    EXPECT_FALSE(bridge.plugin("path").global_scope);
}

TEST(AccessDecision, MalformedNamesAreRefusedAndRunNothing) {
    // Names that are incomplete, have a separator too many, differ in case or hold odd bytes. The
    // s suffix on "plugin:path|join\0x" keeps what follows the zero byte; as a plain literal the
    // string would end at "join" and be an allowed command. The rows with \xff\xfe and with \xc3
    // before a parenthesis are not valid UTF-8.
    const std::string names[] = {
        "plugin:",
        "plugin:fs",
        "plugin:fs|",
        "plugin:|read_file",
        "plugin:|",
        "plugin:fs|read_file|read_file",
        "plugin:fs||read_file",
        "plugin:path|join\0x"s,
        "plugin:fs|read_\xff\xfe",
        "plugin:\xc3(|read_file",
        "plugin:fs|" + std::string(100000, 'a'),
        "plugin:__channel__|fetch|",
        "plugin:__channel__|FETCH",
    };
    for (const auto& name : names) {
        // Cut to 40 characters, so that the name of more than 100,000 does not fill the failure
        // message.
        SCOPED_TRACE(name.substr(0, 40));
        Bridge bridge;
        const auto answer = bridge.call(name);
        EXPECT_FALSE(answer.ok);
        // The refusal repeats the name unchanged, with its zero byte, its invalid bytes and its
        // full length.
        EXPECT_EQ(answer.value, json(refused(name)));
        EXPECT_EQ(bridge.plugin_calls(), 0);
        // A malformed plugin name must not fall through to the program's own handler either, which
        // would record it here.
        EXPECT_TRUE(bridge.handled_app_commands.empty());
    }
}

}  // namespace
