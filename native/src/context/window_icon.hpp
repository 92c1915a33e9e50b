#pragma once

#include "webshell/config.hpp"

namespace quillorent {

// The 32 x 32 RGBA picture of icons/32x32.png, borrowed from the executable's read-only data.
webshell::Icon window_icon();

}  // namespace quillorent
