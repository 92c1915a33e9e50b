// Environment variables that the shell sets for itself before the web context exists, so that
// the web process it starts (which inherits the environment) keeps its media elements cheap.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// What is known about the process when it starts.
struct StartEnvironment {
    // The environment variables that are set, by name.
    std::map<std::string, std::string, std::less<>> variables;
    // Whether a session bus accepts connections at the user's runtime folder ("<runtime>/bus"),
    // where GLib looks for one when DBUS_SESSION_BUS_ADDRESS is not set.
    bool runtime_bus_reachable = false;
};

struct EnvironmentSetting {
    std::string name;
    std::string value;
    bool operator==(const EnvironmentSetting&) const = default;
};

// A session-bus address on which every connection attempt fails at once, without starting a
// bus: given to a process that has no session bus, so that each media element's attempt to
// reach one costs nothing and no helper is spawned to look for one.
inline constexpr std::string_view kUnreachableSessionBusAddress = "unix:path=/nonexistent/session-bus";

// The variables to set, in order. A variable that is already set is never changed:
//   WEBKIT_GST_DISABLE_GL_SINK=1   video is drawn without a GL sink, which would otherwise give
//                                  every media element a GL context of its own;
//   DBUS_SESSION_BUS_ADDRESS       the unreachable address above, only when no session bus is
//                                  reachable (no address given and none in the runtime folder).
std::vector<EnvironmentSetting> web_process_media_settings(const StartEnvironment& environment);

}  // namespace webshell
