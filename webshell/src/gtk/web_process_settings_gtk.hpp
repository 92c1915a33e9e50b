// Reads what the media settings of the web process depend on and sets them in this process's
// environment, which the web process inherits.
#pragma once

#include <filesystem>

#include "core/web_process_settings.hpp"

namespace webshell {

// Whether something accepts connections on the Unix socket at `socket_path`.
bool unix_socket_listening(const std::filesystem::path& socket_path);

// Whether something accepts connections on the Unix socket "<runtime_dir>/bus".
bool session_bus_listening(const std::filesystem::path& runtime_dir);

// Whether a server accepts connections at one of jack_server_sockets(variables, uid).
bool jack_server_listening(const EnvironmentVariables& variables, unsigned uid);

// Sets the variables that web_process_media_settings() asks for. Must run before any other
// thread exists and before the web context is created.
void apply_web_process_media_settings();

}  // namespace webshell
