#include "core/web_process_settings.hpp"

#include <gtest/gtest.h>

namespace {

using webshell::EnvironmentSetting;
using webshell::kUnreachableSessionBusAddress;
using webshell::StartEnvironment;
using webshell::web_process_media_settings;

TEST(WebProcessMediaSettings, SetsOnlyWhatIsMissing) {
    const EnvironmentSetting no_gl_sink{"WEBKIT_GST_DISABLE_GL_SINK", "1"};
    const EnvironmentSetting no_bus{"DBUS_SESSION_BUS_ADDRESS", std::string(kUnreachableSessionBusAddress)};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> variables;
        bool runtime_bus_reachable;
        std::vector<EnvironmentSetting> expected;
    };
    const std::vector<Case> cases = {
        {"no bus anywhere", {{"HOME", "/home/a"}}, false, {no_gl_sink, no_bus}},
        {"a bus in the runtime folder", {}, true, {no_gl_sink}},
        {"an address given, no bus in the runtime folder", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}},
         false, {no_gl_sink}},
        {"an empty address is still the user's", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, false, {no_gl_sink}},
        {"the GL sink asked for", {{"WEBKIT_GST_DISABLE_GL_SINK", "0"}}, false, {no_bus}},
        {"everything given", {{"WEBKIT_GST_DISABLE_GL_SINK", ""}, {"DBUS_SESSION_BUS_ADDRESS", "x"}}, false, {}},
    };
    for (const auto& c : cases) {
        StartEnvironment environment;
        environment.variables.insert(c.variables.begin(), c.variables.end());
        environment.runtime_bus_reachable = c.runtime_bus_reachable;
        EXPECT_EQ(web_process_media_settings(environment), c.expected) << c.what;
    }
}

}  // namespace
