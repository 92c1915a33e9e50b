/*
 * Resolves base folders from an environment filled in by hand, so the results depend on each row
 * and not on the account that runs the test.
 */
#include "webshell/base_directory.hpp"

#include <gtest/gtest.h>

namespace {

using webshell::BaseDirectory;
using webshell::BaseDirectoryEnvironment;

// The home folder: HOME when it is set and not empty, else the password database's.
TEST(ResolveBaseDirectory, HomeFallsBackToThePasswordDatabase) {
    struct Case {
        std::map<std::string, std::string> variables;
        std::string account_home;
        std::string home;  // empty: unknown
        // XDG_DATA_HOME, or else .local/share under the home folder, followed by the identifier;
        // empty when neither is known.
        std::string app_local_data;
    };
    const std::vector<Case> cases = {
        {{{"HOME", "/home/env"}}, "/home/account", "/home/env", "/home/env/.local/share/com.example.app"},
        {{}, "/home/account", "/home/account", "/home/account/.local/share/com.example.app"},
        {{{"HOME", ""}}, "/home/account", "/home/account", "/home/account/.local/share/com.example.app"},
        {{}, "", "", ""},
        // The data folder's own variable needs no home.
        {{{"XDG_DATA_HOME", "/data"}}, "", "", "/data/com.example.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("account home \"" + c.account_home + "\", " + std::to_string(c.variables.size()) + " variables");
        // The variables and the account's home change from row to row, while the executable and
        // identifier stay fixed.
        BaseDirectoryEnvironment environment{
            .executable = "/opt/app/bin/app", .identifier = "com.example.app", .variables = c.variables,
            .account_home = c.account_home, .user_dirs = {}};
        const auto home = resolve_base_directory(BaseDirectory::Home, environment);
        // A failed lookup is turned into "", so one column can stand for both a folder and an
        // unknown one.
        EXPECT_EQ(home.ok() ? home->string() : "", c.home);
        const auto data = resolve_base_directory(BaseDirectory::AppLocalData, environment);
        EXPECT_EQ(data.ok() ? data->string() : "", c.app_local_data);
        // This is the folder of the executable, /opt/app/bin for /opt/app/bin/app, and it must
        // resolve even in the row where no home is known.
        const auto resource = resolve_base_directory(BaseDirectory::Resource, environment);
        ASSERT_TRUE(resource.ok());
        EXPECT_EQ(resource->string(), "/opt/app/bin");
    }
}

}  // namespace
