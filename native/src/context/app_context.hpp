#pragma once

#include "webshell/context.hpp"

namespace quillorent {

// The window record of the one window "main".
webshell::WindowConfig main_window_config();

// The whole compiled-in configuration of the program.
webshell::Config app_config();

// The application context: configuration, assets, icon, package information and the
// permission tables. Every value is fixed at build time; a value that fails to parse is a
// programming error and throws.
webshell::Context create_app_context();

}  // namespace quillorent
