#include "core/web_process_settings.hpp"

namespace webshell {

std::vector<EnvironmentSetting> web_process_media_settings(const StartEnvironment& environment) {
    std::vector<EnvironmentSetting> settings;
    const auto add_unless_set = [&](std::string_view name, std::string_view value) {
        if (!environment.variables.contains(name)) settings.push_back({std::string(name), std::string(value)});
    };
    add_unless_set("WEBKIT_GST_DISABLE_GL_SINK", "1");
    if (!environment.runtime_bus_reachable) {
        add_unless_set("DBUS_SESSION_BUS_ADDRESS", kUnreachableSessionBusAddress);
    }
    return settings;
}

}  // namespace webshell
