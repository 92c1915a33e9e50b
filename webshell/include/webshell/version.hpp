// The shell's own version, which pages can ask for ("plugin:app|shell_version").
#pragma once

#include <string_view>

namespace webshell {

inline constexpr std::string_view kShellVersion = "0.1.0";

}  // namespace webshell
