/*
 * Checks two decision functions with invented environments, so the rows can describe any user,
 * folder or server without having one. The first function picks the variables to add for the web
 * process, the second lists the socket paths that stand for a JACK or PipeWire server. Both tests
 * are tables: a row holds the inputs, the exact result in order, and a description that is printed
 * when the row fails.
 */
#include "core/web_process_settings.hpp"

#include <gtest/gtest.h>

namespace {

using webshell::EnvironmentSetting;
using webshell::EnvironmentVariables;
using webshell::jack_server_sockets;
using webshell::kNoJackAudioSinkRank;
using webshell::kUnreachableSessionBusAddress;
using webshell::StartEnvironment;
using webshell::web_process_media_settings;

// A setting is expected only when its variable is absent from the map. The value does not count:
// "0" and "" keep the setting out just as a useful value does. The bus and JACK settings also drop
// out when their server is reachable.
TEST(WebProcessMediaSettings, SetsOnlyWhatIsMissing) {
    const EnvironmentSetting no_gl_sink{"WEBKIT_GST_DISABLE_GL_SINK", "1"};
    const EnvironmentSetting no_bus{"DBUS_SESSION_BUS_ADDRESS", std::string(kUnreachableSessionBusAddress)};
    const EnvironmentSetting no_jack{"GST_PLUGIN_FEATURE_RANK", std::string(kNoJackAudioSinkRank)};
    struct Case {
        const char* what;
        EnvironmentVariables variables;
        bool runtime_bus_reachable;
        bool jack_server_reachable;
        std::vector<EnvironmentSetting> expected;
    };
    // The lists are compared as vectors, so order matters: GL sink, bus, JACK. With a reachable
    // bus and no JACK server the bus entry falls out and the other two keep their places.
    const std::vector<Case> cases = {
        {"no bus and no JACK server anywhere", {{"HOME", "/home/a"}}, false, false, {no_gl_sink, no_bus, no_jack}},
        {"a bus in the runtime folder", {}, true, false, {no_gl_sink, no_jack}},
        {"an address given, no bus in the runtime folder", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}},
         false, false, {no_gl_sink, no_jack}},
        {"an empty address is still the user's", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, false, false, {no_gl_sink, no_jack}},
        {"the GL sink asked for", {{"WEBKIT_GST_DISABLE_GL_SINK", "0"}}, false, false, {no_bus, no_jack}},
        {"a JACK server reachable", {}, true, true, {no_gl_sink}},
        {"a JACK server but no bus", {}, false, true, {no_gl_sink, no_bus}},
        {"feature ranks already given", {{"GST_PLUGIN_FEATURE_RANK", "pulsesink:MAX"}}, true, false, {no_gl_sink}},
        {"empty feature ranks are still the user's", {{"GST_PLUGIN_FEATURE_RANK", ""}}, true, false, {no_gl_sink}},
        {"everything given",
         {{"WEBKIT_GST_DISABLE_GL_SINK", ""}, {"DBUS_SESSION_BUS_ADDRESS", "x"}, {"GST_PLUGIN_FEATURE_RANK", "y"}},
         false, false, {}},
    };
    for (const auto& c : cases) {
        StartEnvironment environment;
        environment.variables = c.variables;
        environment.runtime_bus_reachable = c.runtime_bus_reachable;
        environment.jack_server_reachable = c.jack_server_reachable;
        EXPECT_EQ(web_process_media_settings(environment), c.expected) << c.what;
    }
}

// JACK's path joins the server name, the user id and a closing 0, so "studio" and 1000 give
// jack_studio_1000_0. Once the promiscuous variable is present, even empty, the user id is dropped
// and the variable's own value goes unused.
TEST(JackServerSockets, FollowTheServerNameTheUserAndTheRuntimeFolders) {
    struct Case {
        const char* what;
        EnvironmentVariables variables;
        unsigned uid;
        std::vector<std::filesystem::path> expected;
    };
    // JACK's path comes first, then at most one PipeWire path. An absolute remote is taken as it
    // stands; a plain name needs a runtime folder to sit in, and without one no PipeWire path is
    // listed.
    const std::vector<Case> cases = {
        {"no runtime folder: only JACK's own server", {}, 1000, {"/dev/shm/jack_default_1000_0"}},
        {"another user", {}, 0, {"/dev/shm/jack_default_0_0"}},
        {"a runtime folder", {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, 1000,
         {"/dev/shm/jack_default_1000_0", "/run/user/1000/pipewire-0"}},
        {"a named JACK server", {{"JACK_DEFAULT_SERVER", "studio"}}, 1000, {"/dev/shm/jack_studio_1000_0"}},
        {"an empty JACK server name is used as it is", {{"JACK_DEFAULT_SERVER", ""}}, 1000, {"/dev/shm/jack__1000_0"}},
        {"a server open to all users has no user in its name", {{"JACK_PROMISCUOUS_SERVER", ""}}, 1000,
         {"/dev/shm/jack_default_0"}},
        {"a named server open to all users", {{"JACK_PROMISCUOUS_SERVER", "audio"}, {"JACK_DEFAULT_SERVER", "studio"}}, 7,
         {"/dev/shm/jack_studio_0"}},
        {"PipeWire's own runtime folder comes first",
         {{"PIPEWIRE_RUNTIME_DIR", "/run/pw"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}}, 1000,
         {"/dev/shm/jack_default_1000_0", "/run/pw/pipewire-0"}},
        {"a PipeWire remote by name", {{"PIPEWIRE_REMOTE", "pipewire-1"}, {"XDG_RUNTIME_DIR", "/run/user/5"}}, 5,
         {"/dev/shm/jack_default_5_0", "/run/user/5/pipewire-1"}},
        {"a PipeWire remote by path needs no runtime folder", {{"PIPEWIRE_REMOTE", "/srv/pw/socket"}}, 5,
         {"/dev/shm/jack_default_5_0", "/srv/pw/socket"}},
        {"a PipeWire remote by name without a runtime folder", {{"PIPEWIRE_REMOTE", "pipewire-1"}}, 5,
         {"/dev/shm/jack_default_5_0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jack_server_sockets(c.variables, c.uid), c.expected) << c.what;
    }
}

}  // namespace
