// The shell's numbered list of well-known folders. Pages ask for them by number; scope
// patterns name them by variable ("$RESOURCE/**").
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/result.hpp"

namespace webshell {

enum class BaseDirectory : int {
    Audio = 1,
    Cache = 2,
    Config = 3,
    Data = 4,
    LocalData = 5,
    Document = 6,
    Download = 7,
    Picture = 8,
    Public = 9,
    Video = 10,
    Resource = 11,  // the folder of the running executable
    Temp = 12,
    AppConfig = 13,
    AppData = 14,
    AppLocalData = 15,
    AppCache = 16,
    AppLog = 17,
    Desktop = 18,
    Executable = 19,
    Font = 20,
    Home = 21,
    Runtime = 22,
    Template = 23,
};

std::optional<BaseDirectory> base_directory_from_number(long long number);

// "$RESOURCE" -> Resource, "$APPLOCALDATA" -> AppLocalData, … (without the "$").
std::optional<BaseDirectory> base_directory_from_variable(std::string_view name);

// What the folders are computed from; read from the process environment by the backend and
// given explicitly in tests.
struct BaseDirectoryEnvironment {
    std::filesystem::path executable;  // absolute path of the running executable
    std::string identifier;            // the bundle identifier, e.g. "com.example.app"
    std::map<std::string, std::string> variables;  // HOME, XDG_* and friends
    std::string account_home;  // the user's home in the password database, used when HOME is not set
    std::map<std::string, std::string> user_dirs;  // XDG user dirs: "VIDEOS" -> path, …
};

Result<std::filesystem::path> resolve_base_directory(BaseDirectory directory,
                                                     const BaseDirectoryEnvironment& environment);

}  // namespace webshell
