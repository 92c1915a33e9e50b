// The shell's configuration records. The program fills them at build time; the shell reads
// them to create its windows and to scope the local-file protocol.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace webshell {

// What a window's web view opens: a path on the in-process origin or a full external URL.
struct WebviewUrl {
    enum class Kind { App, External };
    Kind kind = Kind::App;
    std::string value = "index.html";
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One window of the configuration. Members are listed in the order the shell's reader of
// window records lists them; the initialisers are the shell's defaults.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    WebviewUrl url{};
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "webshell";
    bool fullscreen = false;
    bool focus = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_bottom = false;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<std::string> window_classname;
    std::optional<Theme> theme;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier;
    std::optional<std::string> additional_browser_args;
    bool shadow = true;
    std::optional<nlohmann::json> window_effects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<std::string> proxy_url;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<Color> background_color;
};

// A URL split into the parts the shell needs; parsed from text by parse_url.
struct Url {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;

    bool operator==(const Url&) const = default;
};

struct LocalFileProtocol {
    bool enable = false;  // stored flag; the protocol is offered regardless (see Shell)
    std::vector<std::string> scope;  // path patterns such as "$RESOURCE/**"
};

enum class SecurityPattern { Brownfield, Isolation };

struct SecurityConfig {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    LocalFileProtocol asset_protocol;
    SecurityPattern pattern = SecurityPattern::Brownfield;
    std::vector<std::string> capabilities;  // by identifier
    std::optional<std::map<std::string, std::string>> headers;
};

struct AppConfig {
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    std::optional<nlohmann::json> tray_icon;
    bool macos_private_api = false;
    bool with_global_script_interface = false;
    std::optional<std::string> gtk_application_id;
};

struct BuildConfig {
    std::optional<std::string> runner;
    std::optional<Url> dev_url;
    std::optional<std::string> frontend_dist;
    std::optional<std::string> before_dev_command;
    std::optional<std::string> before_build_command;
    std::optional<std::string> before_bundle_command;
    std::optional<std::vector<std::string>> features;
};

struct BundleConfig {
    bool active = false;
    std::string targets = "all";
    bool create_updater_artifacts = false;
    std::optional<std::string> publisher;
    std::optional<std::string> homepage;
    std::vector<std::string> icons;
    // Everything else the packaging step reads; the running program reads none of it.
    nlohmann::json platform_settings = nlohmann::json::object();
};

struct Config {
    std::optional<std::string> schema;
    std::optional<std::string> product_name;
    std::optional<std::string> main_binary_name;
    std::optional<std::string> version;
    std::string identifier;
    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    std::map<std::string, nlohmann::json> plugins;  // plugin name -> its settings section
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;
    std::string build;

    bool operator==(const SemVer&) const = default;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

// RGBA pixels, rows top to bottom, alpha not premultiplied; borrowed, never copied.
struct Icon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace webshell

#include "webshell/result.hpp"

namespace webshell {

// "http://localhost:1420/" -> {http, localhost, 1420, "/"}; errors name what is wrong.
Result<Url> parse_url(std::string_view text);

// "1.0.0", "1.2.3-beta.1+build.5"; errors name what is wrong.
Result<SemVer> parse_semver(std::string_view text);
// "1.2.3", "1.2.3-beta.1+build.5": the text parse_semver reads.
std::string to_string(const SemVer& version);

}  // namespace webshell
