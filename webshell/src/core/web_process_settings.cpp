/*
 * Works out, from environment variables and a user id, which sockets a JACK client could reach and
 * which variables the web process should get. The public functions read nothing but their
 * arguments, neither the filesystem nor the live environment. Reachability comes in as flags, so
 * the caller has to probe the sockets before asking for the settings, and to apply the returned
 * list itself.
 */
#include "core/web_process_settings.hpp"

#include <optional>
#include <string>

namespace webshell {
namespace {

// The folder where JACK servers put their sockets.
constexpr std::string_view kJackSocketFolder = "/dev/shm";

const std::string* find_variable(const EnvironmentVariables& variables, std::string_view name) {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : &found->second;
}

std::filesystem::path jack_own_server_socket(const EnvironmentVariables& variables, unsigned uid) {
    const std::string* named = find_variable(variables, "JACK_DEFAULT_SERVER");
    const std::string server = named != nullptr ? *named : "default";
    // With uid 1000 and neither variable set, the result is /dev/shm/jack_default_1000_0. The
    // promiscuous variable counts by its presence, whatever its value, and drops the "1000_".
    const std::string user = variables.contains("JACK_PROMISCUOUS_SERVER") ? "" : std::to_string(uid) + "_";
    return std::filesystem::path(kJackSocketFolder) / ("jack_" + server + "_" + user + "0");
}

std::optional<std::filesystem::path> pipewire_socket(const EnvironmentVariables& variables) {
    const std::string* remote = find_variable(variables, "PIPEWIRE_REMOTE");
    // An absolute remote is the socket itself and needs no folder. A relative one such as
    // "pipewire-1", with only XDG_RUNTIME_DIR=/run/user/1000 set, goes on to give
    // /run/user/1000/pipewire-1.
    if (remote != nullptr && std::filesystem::path(*remote).is_absolute()) return std::filesystem::path(*remote);
    const std::string* folder = find_variable(variables, "PIPEWIRE_RUNTIME_DIR");
    if (folder == nullptr) folder = find_variable(variables, "XDG_RUNTIME_DIR");
    if (folder == nullptr) return std::nullopt;
    return std::filesystem::path(*folder) / (remote != nullptr ? *remote : "pipewire-0");
}

}  // namespace

std::vector<std::filesystem::path> jack_server_sockets(const EnvironmentVariables& variables, unsigned uid) {
    std::vector<std::filesystem::path> sockets{jack_own_server_socket(variables, uid)};
    if (auto pipewire = pipewire_socket(variables)) sockets.push_back(std::move(*pipewire));
    return sockets;
}

std::vector<EnvironmentSetting> web_process_media_settings(const StartEnvironment& environment) {
    std::vector<EnvironmentSetting> settings;
    // Presence decides here, so a variable set to an empty value still counts as set and gets no
    // entry.
    const auto add_unless_set = [&](std::string_view name, std::string_view value) {
        if (!environment.variables.contains(name)) settings.push_back({std::string(name), std::string(value)});
    };
    add_unless_set("WEBKIT_GST_DISABLE_GL_SINK", "1");
    if (!environment.runtime_bus_reachable) {
        add_unless_set("DBUS_SESSION_BUS_ADDRESS", kUnreachableSessionBusAddress);
    }
    if (!environment.jack_server_reachable) {
        add_unless_set("GST_PLUGIN_FEATURE_RANK", kNoJackAudioSinkRank);
    }
    return settings;
}

}  // namespace webshell
