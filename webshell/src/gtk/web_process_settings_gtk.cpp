/*
 * Probes the session and exports the resulting settings: a copy of the environment and two socket
 * checks fill a StartEnvironment, from which web_process_media_settings() chooses the variables to
 * set. A check only connects and drops the connection again, sending nothing.
 */
#include "gtk/web_process_settings_gtk.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace webshell {
namespace {

StartEnvironment read_start_environment() {
    StartEnvironment environment;
    gchar** variables = g_get_environ();
    for (gchar** entry = variables; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
        if (equals != std::string_view::npos) environment.variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    g_strfreev(variables);
    // The folder where GLib looks for the session bus when no address is given.
    environment.runtime_bus_reachable = session_bus_listening(g_get_user_runtime_dir());
    // Needs the variables collected above, so it comes after the loop.
    environment.jack_server_reachable = jack_server_listening(environment.variables, getuid());
    return environment;
}

}  // namespace

bool unix_socket_listening(const std::filesystem::path& socket_path) {
    std::unique_ptr<GSocketAddress, decltype(&g_object_unref)> address(g_unix_socket_address_new(socket_path.c_str()),
                                                                      g_object_unref);
    std::unique_ptr<GSocket, decltype(&g_object_unref)> socket(
        g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr), g_object_unref);
    // A socket file whose server has died refuses the connection, so the file's existence alone
    // does not count.
    return socket != nullptr && g_socket_connect(socket.get(), address.get(), nullptr, nullptr);
}

bool session_bus_listening(const std::filesystem::path& runtime_dir) {
    return unix_socket_listening(runtime_dir / "bus");
}

bool jack_server_listening(const EnvironmentVariables& variables, unsigned uid) {
    return std::ranges::any_of(jack_server_sockets(variables, uid), unix_socket_listening);
}

void apply_web_process_media_settings() {
    for (const auto& setting : web_process_media_settings(read_start_environment())) {
        // FALSE leaves a variable that is already set as it is, so a value from the user's
        // environment wins.
        g_setenv(setting.name.c_str(), setting.value.c_str(), FALSE);
    }
}

}  // namespace webshell
