/*
 * Checks the path plugin's commands by sending JSON arguments and comparing the reply, whether a
 * value or the exact error text. Most tests are tables of cases run by one helper, which builds a
 * fixture with a fixed executable and home directory and sends each case through the plugin's
 * handler. The commands work on the text of paths, so the directories named in the tables need not
 * exist. Only the test for resolve depends on the real working directory of the process.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"
#include "path/path_ops.hpp"
#include "webshell/plugins.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;

struct Fixture {
    Fixture() {
        host.environment.executable = "/opt/quill/bin/QuillorentV1-Sample";
        // HOME is the only variable given, so the directories expected below follow from it and
        // from the executable alone.
        host.environment.variables = {{"HOME", "/home/user"}};
        EXPECT_TRUE(plugin->setup(host, nullptr));
    }

    // Unlike the opener's tests, nothing is run between handle and the check: these commands have
    // to reply before handle returns.
    ReplyValue call(const std::string& command, json body) {
        auto recorded = make_call("plugin:path|" + command, std::move(body));
        EXPECT_TRUE(plugin->handle(command, std::move(recorded.call)));
        EXPECT_TRUE(recorded.answer->has_value()) << "answered at once";
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    FakePluginHost host;
    // Made before the constructor's body runs, which is why setup can already be called there.
    std::unique_ptr<Plugin> plugin = plugins::path_commands();
};

struct Case {
    std::string command;
    json body;
    bool ok;
    json value;
};

// The whole table shares one fixture, so a case must not rely on what an earlier one did.
void expect_answers(const std::vector<Case>& cases) {
    Fixture fixture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.body.dump());
        const auto answer = fixture.call(c.command, c.body);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.value, c.value);
    }
}

TEST(PathCommands, JoinAndNormalizeWorkOnSteps) {
    // An absolute part discards what came before it, so "a", "/abs", "b" gives "/abs/b". Empty
    // parts are skipped, and a result with no steps left becomes ".". A ".." removes the step
    // before it: at the root it is dropped, as in "/../a" to "/a", but at the start of a relative
    // path it is kept, as in "../../a".
    expect_answers({
        {"join", {{"paths", {"/opt/app", "./a/b.dat"}}}, true, "/opt/app/a/b.dat"},
        {"join", {{"paths", {"/opt/app/", "a//b/./c/"}}}, true, "/opt/app/a/b/c"},
        {"join", {{"paths", {"/opt/app", "../x"}}}, true, "/opt/x"},
        {"join", {{"paths", {"a", "/abs", "b"}}}, true, "/abs/b"},
        {"join", {{"paths", {"", "a", ""}}}, true, "a"},
        {"join", {{"paths", json::array()}}, true, "."},
        {"normalize", {{"path", "/a/./b/../c//"}}, true, "/a/c"},
        {"normalize", {{"path", "../../a/./b/.."}}, true, "../../a"},
        {"normalize", {{"path", "/../a"}}, true, "/a"},
        {"normalize", {{"path", "a/.."}}, true, "."},
        {"normalize", {{"path", "//"}}, true, "/"},
        {"normalize", {{"path", ""}}, true, "."},
    });
}

TEST(PathCommands, ResolveDirectoryUsesTheNumberedBaseDirectories) {
    // The number is checked against 1 to 23, with 0 and 24 as the nearest values outside. The
    // largest 64-bit number must appear whole in the message, which a conversion to a signed or
    // narrower type would spoil. Text and fractions are refused, not converted. A null "path"
    // counts as left out, while one of another type is an error. Directory 10 fails because no
    // videos folder is configured in this environment.
    expect_answers({
        {"resolve_directory", {{"directory", 11}}, true, "/opt/quill/bin"},
        {"resolve_directory", {{"directory", 11}, {"path", "./videos/a/b.dat"}}, true, "/opt/quill/bin/videos/a/b.dat"},
        {"resolve_directory", {{"directory", 21}, {"path", nullptr}}, true, "/home/user"},
        {"resolve_directory", {{"directory", 14}, {"path", "logs/../db"}}, true, "/home/user/.local/share/db"},
        {"resolve_directory", {{"directory", 10}}, false, "the user's VIDEOS folder is not configured"},
        {"resolve_directory", {{"directory", 0}}, false,
         "invalid args `directory` for command `resolve_directory`: unknown base directory 0, expected 1 to 23"},
        {"resolve_directory", {{"directory", 24}}, false,
         "invalid args `directory` for command `resolve_directory`: unknown base directory 24, expected 1 to 23"},
        {"resolve_directory", {{"directory", 18446744073709551615ULL}}, false,
         "invalid args `directory` for command `resolve_directory`: unknown base directory 18446744073709551615, "
         "expected 1 to 23"},
        {"resolve_directory", {{"directory", "11"}}, false,
         "invalid args `directory` for command `resolve_directory`: invalid type: string \"11\", expected a base "
         "directory number"},
        {"resolve_directory", {{"directory", 11.5}}, false,
         "invalid args `directory` for command `resolve_directory`: invalid type: floating point `11.5`, expected a "
         "base directory number"},
        {"resolve_directory", json::object(), false,
         "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key "
         "directory"},
        {"resolve_directory", {{"directory", 11}, {"path", 5}}, false,
         "invalid args `path` for command `resolve_directory`: invalid type: integer `5`, expected a string"},
    });
}

TEST(PathCommands, NamesAndExtensions) {
    // A trailing slash is ignored, so the basename of "a/b/" is "b". The ending is not cut off
    // when nothing would remain, so ".txt" stays whole. The extension is what follows the last dot
    // of the last step, without the dot: "gz" for "b.tar.gz". A leading dot does not start an
    // extension, and a dot in a directory name does not count.
    expect_answers({
        {"basename", {{"path", "/a/b.txt"}}, true, "b.txt"},
        {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, true, "b"},
        {"basename", {{"path", "/a/.txt"}, {"ext", ".txt"}}, true, ".txt"},
        {"basename", {{"path", "a/b/"}}, true, "b"},
        {"basename", {{"path", "/"}}, false, "the path `/` has no last step"},
        {"dirname", {{"path", "/a/b/"}}, true, "/a"},
        {"dirname", {{"path", "/a"}}, true, "/"},
        {"dirname", {{"path", "a"}}, true, "."},
        {"dirname", {{"path", "/"}}, true, "/"},
        {"extname", {{"path", "a/b.tar.gz"}}, true, "gz"},
        {"extname", {{"path", "/x/.profile"}}, false, "the path `/x/.profile` has no extension"},
        {"extname", {{"path", "a.d/b"}}, false, "the path `a.d/b` has no extension"},
        {"is_absolute", {{"path", "/x"}}, true, true},
        {"is_absolute", {{"path", "x/y"}}, true, false},
    });
}

TEST(PathCommands, RejectsBadArguments) {
    // One element of the wrong type rejects the whole list. A null is refused for dirname's "path"
    // because that argument is required, unlike the optional "path" of resolve_directory.
    expect_answers({
        {"join", {{"paths", "a"}}, false,
         "invalid args `paths` for command `join`: invalid type: string \"a\", expected a sequence"},
        {"join", {{"paths", {"a", 1}}}, false,
         "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string"},
        {"resolve", json::object(), false,
         "invalid args `paths` for command `resolve`: command resolve missing required key paths"},
        {"dirname", {{"path", nullptr}}, false,
         "invalid args `path` for command `dirname`: invalid type: null, expected a borrowed string"},
        {"basename", {{"path", "a"}, {"ext", false}}, false,
         "invalid args `ext` for command `basename`: invalid type: boolean `false`, expected a string"},
    });
}

TEST(PathCommands, ResolveStartsFromTheWorkingDirectory) {
    Fixture fixture;
    const auto working_directory = std::filesystem::current_path().string();
    // The parts are applied in turn: "a", then "a/b", then "../c" takes "b" away again and leaves
    // "a/c". In the next check an absolute part replaces the working directory.
    EXPECT_EQ(fixture.call("resolve", {{"paths", {"a", "./b", "../c"}}}).value, working_directory + "/a/c");
    EXPECT_EQ(fixture.call("resolve", {{"paths", {"/etc", "x"}}}).value, "/etc/x");
}

TEST(PathCommands, OnlyItsOwnCommands) {
    Fixture fixture;
    auto recorded = make_call("plugin:path|sep", json::object());
    // For a command it does not know, handle returns false and must leave the call unanswered, so
    // no reply has been used up on it.
    EXPECT_FALSE(fixture.plugin->handle("sep", std::move(recorded.call)));
    EXPECT_FALSE(recorded.answer->has_value());
}

}  // namespace
