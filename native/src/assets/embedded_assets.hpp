#pragma once

#include <memory>

#include "webshell/assets.hpp"

namespace quillorent {

// The table of the assets compiled into the executable.
std::unique_ptr<webshell::Assets> make_embedded_assets();

}  // namespace quillorent
