/*
 * Turns positions, sizes and monitors into JSON through overloads that nlohmann::json finds by
 * argument-dependent lookup, so they have to stay in the namespace of their types.
 */
#include "window/window_desktop.hpp"

namespace webshell::plugins {

void to_json(nlohmann::json& json, const PhysicalPosition& position) {
    json = {{"x", position.x}, {"y", position.y}};
}

void to_json(nlohmann::json& json, const PhysicalSize& size) {
    json = {{"width", size.width}, {"height", size.height}};
}

// `primary` is not part of the object; a missing name becomes null.
void to_json(nlohmann::json& json, const Monitor& monitor) {
    json = {
        {"name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json(nullptr)},
        {"position", monitor.area.position},
        {"size", monitor.area.size},
        {"workArea", {{"position", monitor.work_area.position}, {"size", monitor.work_area.size}}},
        {"scaleFactor", monitor.scale_factor},
    };
}

}  // namespace webshell::plugins
