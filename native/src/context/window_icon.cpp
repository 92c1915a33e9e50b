/*
 * Wraps the generated pixel data and its dimensions in an Icon.
 */
#include "context/window_icon.hpp"

#include "window_icon_pixels.hpp"

namespace quillorent {

webshell::Icon window_icon() {
    return webshell::Icon{.rgba = window_icon_rgba, .width = window_icon_width, .height = window_icon_height};
}

}  // namespace quillorent
