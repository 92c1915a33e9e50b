#pragma once

#include <string>

#include "webshell/base_directory.hpp"

namespace webshell {

// The folders of this process: its executable, HOME, the XDG variables and user folders.
BaseDirectoryEnvironment process_environment(std::string identifier);

}  // namespace webshell
