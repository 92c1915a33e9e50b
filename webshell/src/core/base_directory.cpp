/*
 * Maps numbers and variable names to base directories, and base directories to paths. Paths are
 * worked out only from the environment object passed in, which holds the variables, the user's
 * folders, the account's home, the executable and the app's identifier. Most directories follow
 * the XDG rules with a fallback below the home directory, and the app's own ones add the
 * identifier to such a base. Nothing here checks that a resolved path exists or creates it.
 */
#include "webshell/base_directory.hpp"

#include <array>
#include <utility>

namespace webshell {
namespace {

using Environment = BaseDirectoryEnvironment;
using Path = std::filesystem::path;

// Serves the lookup by name, and its size is also the highest number that
// base_directory_from_number accepts. Adding an entry therefore widens that range as well.
constexpr std::array<std::pair<std::string_view, BaseDirectory>, 23> kVariables{{
    {"AUDIO", BaseDirectory::Audio},         {"CACHE", BaseDirectory::Cache},
    {"CONFIG", BaseDirectory::Config},       {"DATA", BaseDirectory::Data},
    {"LOCALDATA", BaseDirectory::LocalData}, {"DOCUMENT", BaseDirectory::Document},
    {"DOWNLOAD", BaseDirectory::Download},   {"PICTURE", BaseDirectory::Picture},
    {"PUBLIC", BaseDirectory::Public},       {"VIDEO", BaseDirectory::Video},
    {"RESOURCE", BaseDirectory::Resource},   {"TEMP", BaseDirectory::Temp},
    {"APPCONFIG", BaseDirectory::AppConfig}, {"APPDATA", BaseDirectory::AppData},
    {"APPLOCALDATA", BaseDirectory::AppLocalData}, {"APPCACHE", BaseDirectory::AppCache},
    {"APPLOG", BaseDirectory::AppLog},       {"DESKTOP", BaseDirectory::Desktop},
    {"EXE", BaseDirectory::Executable},      {"FONT", BaseDirectory::Font},
    {"HOME", BaseDirectory::Home},           {"RUNTIME", BaseDirectory::Runtime},
    {"TEMPLATE", BaseDirectory::Template},
}};

// An empty variable counts as unset, so callers go on to their fallback instead of using an empty
// path.
std::optional<std::string> variable(const Environment& environment, const std::string& name) {
    const auto found = environment.variables.find(name);
    if (found == environment.variables.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

// HOME, else the home that the password database gives the user, as GLib finds it.
Result<Path> home(const Environment& environment) {
    if (auto value = variable(environment, "HOME")) return Path(*value);
    if (!environment.account_home.empty()) return Path(environment.account_home);
    return make_error("the home directory is unknown (HOME is not set and the password database names none)");
}

// An XDG base directory: the variable when it holds an absolute path, else HOME + fallback.
Result<Path> xdg_base(const Environment& environment, const std::string& name, const char* fallback) {
    // A relative value is ignored, as the XDG specification asks: XDG_CACHE_HOME="cache" with
    // HOME=/home/u gives /home/u/.cache. The home is looked up only after this, so an absolute
    // variable works even when no home is known.
    if (auto value = variable(environment, name); value && Path(*value).is_absolute()) return Path(*value);
    auto base = home(environment);
    if (!base) return base.error();
    return *base / fallback;
}

// There is no fallback to the home directory here: a folder that is not configured is an error.
Result<Path> user_dir(const Environment& environment, const std::string& name) {
    const auto found = environment.user_dirs.find(name);
    if (found == environment.user_dirs.end() || found->second.empty()) {
        return make_error("the user's " + name + " folder is not configured");
    }
    return Path(found->second);
}

// Passes a failed base on unchanged, so calls can be nested. `child` must be relative, because
// appending an absolute path with operator/ replaces the base.
Result<Path> below(Result<Path> base, const Path& child) {
    if (!base) return base.error();
    return *base / child;
}

}  // namespace

std::optional<BaseDirectory> base_directory_from_number(long long number) {
    if (number < 1 || number > static_cast<long long>(kVariables.size())) return std::nullopt;
    // The cast relies on the enumerators being numbered from 1 without gaps, in step with the
    // table's size.
    return static_cast<BaseDirectory>(number);
}

std::optional<BaseDirectory> base_directory_from_variable(std::string_view name) {
    // Names are compared exactly, including case, so "home" finds nothing.
    for (const auto& [text, directory] : kVariables) {
        if (text == name) return directory;
    }
    return std::nullopt;
}

Result<Path> resolve_base_directory(BaseDirectory directory, const Environment& environment) {
    const Path app = environment.identifier;
    switch (directory) {
        // The user's folders are keyed by their XDG names, which differ from the variable names
        // above: AUDIO looks up "MUSIC", and PUBLIC looks up "PUBLICSHARE".
        case BaseDirectory::Audio: return user_dir(environment, "MUSIC");
        case BaseDirectory::Cache: return xdg_base(environment, "XDG_CACHE_HOME", ".cache");
        case BaseDirectory::Config: return xdg_base(environment, "XDG_CONFIG_HOME", ".config");
        // Data and LocalData share one directory, and so do their app variants below.
        case BaseDirectory::Data:
        case BaseDirectory::LocalData: return xdg_base(environment, "XDG_DATA_HOME", ".local/share");
        case BaseDirectory::Document: return user_dir(environment, "DOCUMENTS");
        case BaseDirectory::Download: return user_dir(environment, "DOWNLOAD");
        case BaseDirectory::Picture: return user_dir(environment, "PICTURES");
        case BaseDirectory::Public: return user_dir(environment, "PUBLICSHARE");
        case BaseDirectory::Video: return user_dir(environment, "VIDEOS");
        // This is the folder that holds the running program, whereas Executable below is the
        // user's directory for programs.
        case BaseDirectory::Resource: return environment.executable.parent_path();
        // Unlike the XDG bases, a relative TMPDIR is taken as it stands.
        case BaseDirectory::Temp: return Path(variable(environment, "TMPDIR").value_or("/tmp"));
        case BaseDirectory::AppConfig: return below(xdg_base(environment, "XDG_CONFIG_HOME", ".config"), app);
        case BaseDirectory::AppData:
        case BaseDirectory::AppLocalData: return below(xdg_base(environment, "XDG_DATA_HOME", ".local/share"), app);
        case BaseDirectory::AppCache: return below(xdg_base(environment, "XDG_CACHE_HOME", ".cache"), app);
        // Logs go below the data directory: with HOME=/home/u and no XDG_DATA_HOME, that is
        // /home/u/.local/share, then the identifier, then "logs".
        case BaseDirectory::AppLog: return below(xdg_base(environment, "XDG_DATA_HOME", ".local/share"), app / "logs");
        case BaseDirectory::Desktop: return user_dir(environment, "DESKTOP");
        case BaseDirectory::Executable: return xdg_base(environment, "XDG_BIN_HOME", ".local/bin");
        case BaseDirectory::Font: return below(xdg_base(environment, "XDG_DATA_HOME", ".local/share"), "fonts");
        case BaseDirectory::Home: return home(environment);
        case BaseDirectory::Runtime: {
            // No fallback below the home directory is tried, so without the variable this is an
            // error.
            if (auto value = variable(environment, "XDG_RUNTIME_DIR")) return Path(*value);
            return make_error("the runtime directory is unknown (XDG_RUNTIME_DIR is not set)");
        }
        case BaseDirectory::Template: return user_dir(environment, "TEMPLATES");
    }
    // Reached only by a value that matches none of the cases, such as one cast from an unknown
    // number.
    return make_error("unknown base directory");
}

}  // namespace webshell
