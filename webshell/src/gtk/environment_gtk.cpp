/*
 * Gathers the folders that the environment, GLib and the password database report into one value.
 * A source without an answer leaves its entry empty or absent instead of failing the call, so
 * callers must expect gaps.
 */
#include "gtk/environment.hpp"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

namespace webshell {
namespace {

// The home folder of the process's user in the password database; empty when it names none.
std::string account_home() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no size to suggest, hence the fallback.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // ERANGE means the record did not fit, so the buffer doubles. Any other outcome ends the loop,
    // with found null if there is no entry or the lookup failed.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    // pw_dir points into buffer, so its text is copied into the returned string before buffer is
    // destroyed.
    return found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
}

}  // namespace

BaseDirectoryEnvironment process_environment(std::string identifier) {
    BaseDirectoryEnvironment environment;
    std::error_code error;
    // With the error_code overload a failure gives an empty path rather than an exception.
    environment.executable = std::filesystem::canonical("/proc/self/exe", error);
    environment.identifier = std::move(identifier);
    for (const char* name : {"HOME", "TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_BIN_HOME", "XDG_RUNTIME_DIR"}) {
        if (const char* value = g_getenv(name)) environment.variables[name] = value;
    }
    environment.account_home = account_home();
    constexpr std::array<std::pair<const char*, GUserDirectory>, 8> user_dirs{{
        {"DESKTOP", G_USER_DIRECTORY_DESKTOP},
        {"DOCUMENTS", G_USER_DIRECTORY_DOCUMENTS},
        {"DOWNLOAD", G_USER_DIRECTORY_DOWNLOAD},
        {"MUSIC", G_USER_DIRECTORY_MUSIC},
        {"PICTURES", G_USER_DIRECTORY_PICTURES},
        {"PUBLICSHARE", G_USER_DIRECTORY_PUBLIC_SHARE},
        {"TEMPLATES", G_USER_DIRECTORY_TEMPLATES},
        {"VIDEOS", G_USER_DIRECTORY_VIDEOS},
    }};
    for (const auto& [name, directory] : user_dirs) {
        if (const char* path = g_get_user_special_dir(directory)) environment.user_dirs[name] = path;
    }
    return environment;
}

}  // namespace webshell
