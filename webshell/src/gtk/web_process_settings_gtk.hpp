// Reads what the media settings of the web process depend on and sets them in this process's
// environment, which the web process inherits.
#pragma once

#include <filesystem>

namespace webshell {

// Whether something accepts connections on the Unix socket "<runtime_dir>/bus".
bool session_bus_listening(const std::filesystem::path& runtime_dir);

// Sets the variables that web_process_media_settings() asks for. Must run before any other
// thread exists and before the web context is created.
void apply_web_process_media_settings();

}  // namespace webshell
