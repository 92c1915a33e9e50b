// Environment variables that the shell sets for itself before the web context exists, so that
// the web process it starts (which inherits the environment) keeps its media elements cheap.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

// Environment variables by name.
using EnvironmentVariables = std::map<std::string, std::string, std::less<>>;

// What is known about the process when it starts.
struct StartEnvironment {
    // The environment variables that are set.
    EnvironmentVariables variables;
    // Whether a session bus accepts connections at the user's runtime folder ("<runtime>/bus"),
    // where GLib looks for one when DBUS_SESSION_BUS_ADDRESS is not set.
    bool runtime_bus_reachable = false;
    // Whether a server that JACK clients can join accepts connections at one of
    // jack_server_sockets().
    bool jack_server_reachable = false;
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

// GStreamer feature ranks that take the JACK audio sink out of audio-sink detection. Without a
// sound server every media element would otherwise open a JACK client of its own, all at once,
// before falling back to the sinks after it.
inline constexpr std::string_view kNoJackAudioSinkRank = "jackaudiosink:NONE";

// The Unix sockets on which a server would take JACK clients of user `uid`, given the
// environment:
//   - JACK's own server: "/dev/shm/jack_<server>_<uid>_0", or "/dev/shm/jack_<server>_0" when
//     JACK_PROMISCUOUS_SERVER is set, where <server> is JACK_DEFAULT_SERVER or "default";
//   - PipeWire, whose JACK library serves JACK clients: PIPEWIRE_REMOTE if it is a path, else
//     "<folder>/<PIPEWIRE_REMOTE or pipewire-0>" in PIPEWIRE_RUNTIME_DIR or else XDG_RUNTIME_DIR
//     (none when neither folder is given).
std::vector<std::filesystem::path> jack_server_sockets(const EnvironmentVariables& variables, unsigned uid);

// The variables to set, in order. A variable that is already set is never changed:
//   WEBKIT_GST_DISABLE_GL_SINK=1   video is drawn without a GL sink, which would otherwise give
//                                  every media element a GL context of its own;
//   DBUS_SESSION_BUS_ADDRESS       the unreachable address above, only when no session bus is
//                                  reachable (no address given and none in the runtime folder);
//   GST_PLUGIN_FEATURE_RANK        kNoJackAudioSinkRank, only when no JACK server is reachable.
std::vector<EnvironmentSetting> web_process_media_settings(const StartEnvironment& environment);

}  // namespace webshell
