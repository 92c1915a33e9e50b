/*
 * Assembles the application context from constants compiled into the program. create_app_context()
 * is the entry point: it takes the configuration from app_config(), which in turn gathers the
 * window, security, build and bundle parts from one function each, and then adds the assets,
 * package information, icon and runtime authority. Values kept as text, the development URL and
 * the version, are parsed on the way, and a failure leaves as an exception, so a caller gets a
 * complete context or none.
 */
#include "context/app_context.hpp"

#include <stdexcept>

#include "assets/embedded_assets.hpp"
#include "context/window_icon.hpp"
#include "permissions/runtime_authority.hpp"

namespace quillorent {
namespace {

constexpr const char* kProductName = "QuillorentV1-Sample";
// Must remain a valid semantic version, since create_app_context() parses it and throws otherwise.
constexpr const char* kVersion = "1.0.0";
constexpr const char* kIdentifier = "com.quillorentv1-sample.app";
constexpr const char* kDevUrl = "http://localhost:1420/";

constexpr std::string_view kAuthors = "you";
constexpr std::string_view kDescription = "A desktop viewer built on a web-view application shell";
constexpr std::string_view kPackageName = "quillorentv1";

// A compiled-in value that does not parse is a build fault: fail the context thread.
template <typename T>
T unwrap(webshell::Result<T> result) {
    if (!result) {
        // The thread body in run.cpp catches this and writes the message to its fatal report.
        throw std::runtime_error("called `Result::unwrap()` on an `Err` value: " + result.error().message);
    }
    return std::move(result).value();
}

webshell::SecurityConfig security_config() {
    webshell::SecurityConfig security;
    // The scope below is filled in although the protocol itself is switched off.
    security.asset_protocol.enable = false;
    security.asset_protocol.scope = {"$APPLOCALDATA/**", "$RESOURCE/**"};
    security.pattern = webshell::SecurityPattern::Brownfield;
    security.capabilities = {"default"};
    return security;
}

webshell::BuildConfig build_config() {
    webshell::BuildConfig build;
    build.dev_url = unwrap(webshell::parse_url(kDevUrl));
    build.frontend_dist = "../dist";
    return build;
}

webshell::BundleConfig bundle_config() {
    webshell::BundleConfig bundle;
    bundle.active = true;
    bundle.targets = "all";
    bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string, so {"tsp", false} becomes a member. An element of another form would turn the
    // whole list into an array.
    bundle.platform_settings = {
        {"windows",
         {{"allowDowngrades", true},
          {"timestampUrl", nullptr},
          {"tsp", false},
          {"webviewInstallMode", {{"type", "downloadBootstrapper"}, {"silent", true}}}}},
        {"linux",
         {{"appimage", {{"bundleMediaFramework", false}, {"files", nlohmann::json::object()}}},
          {"deb", {{"files", nlohmann::json::object()}}},
          {"rpm", {{"release", "1"}, {"epoch", 0}, {"files", nlohmann::json::object()}}}}},
        {"macOS",
         {{"minimumSystemVersion", "10.13"},
          {"dmg",
           {{"windowSize", {{"width", 660}, {"height", 400}}},
            {"appPosition", {{"x", 180}, {"y", 170}}},
            {"applicationFolderPosition", {{"x", 480}, {"y", 170}}}}}}},
        {"iOS", {{"minimumSystemVersion", "13.0"}}},
        {"android", {{"minSdkVersion", 24}}},
    };
    return bundle;
}

}  // namespace

webshell::WindowConfig main_window_config() {
    webshell::WindowConfig window;  // the shell's defaults, then what this program sets
    window.label = "main";
    window.url = {webshell::WebviewUrl::Kind::App, "index.html"};
    window.width = 1920;
    window.height = 1080;
    window.min_width = 1280;
    window.min_height = 720;
    window.resizable = false;
    window.title = "App-Sample";
    window.maximized = true;
    return window;
}

webshell::Config app_config() {
    webshell::Config config;
    config.product_name = kProductName;
    // Shares the constant with the product name, so renaming the product renames the binary entry
    // as well.
    config.main_binary_name = kProductName;
    config.version = kVersion;
    config.identifier = kIdentifier;
    config.app.windows = {main_window_config()};
    config.app.security = security_config();
    config.app.with_global_script_interface = false;
    config.build = build_config();
    config.bundle = bundle_config();
    return config;
}

webshell::Context create_app_context() {
    webshell::Context context;
    context.config = app_config();
    context.assets = make_embedded_assets();
    context.package_info = webshell::PackageInfo{
        .name = kProductName,
        .version = unwrap(webshell::parse_semver(kVersion)),
        .authors = kAuthors,
        .description = kDescription,
        .package_name = kPackageName,
    };
    context.default_window_icon = window_icon();
    // The same pattern is also set in security_config(); change both together, as neither is
    // derived from the other.
    context.pattern = webshell::SecurityPattern::Brownfield;
    context.runtime_authority = make_runtime_authority();
    return context;
}

}  // namespace quillorent
