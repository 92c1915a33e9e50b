#pragma once

#include <string>
#include <string_view>

#include "webshell/invoke.hpp"

namespace quillorent {

// The greeting for `name`: "Hello, " + name + a closing sentence.
std::string greet(std::string_view name);

// The program's own commands. Takes "greet" and answers it; returns false for any other name.
bool command_handler(webshell::Invoke call);

}  // namespace quillorent
