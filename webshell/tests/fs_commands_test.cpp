// The file-system plugin's commands through its table, against a temporary tree standing in for
// the resource and video folders (fs_test_tree.hpp).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "fs/file_ops.hpp"
#include "fs/fs_plugin.hpp"
#include "fs/serial_tasks.hpp"
#include "fs_test_tree.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using namespace webshell::plugins;
using webshell::testing::default_fs_scope;
using webshell::testing::FakePluginHost;
using webshell::testing::FsTestTree;
using webshell::testing::make_call;

// Records the watches the plugin makes; a test reports changes through their listeners.
struct MonitorLog {
    // One entry per path: a second watch on the same path would replace the first listener, and
    // whichever watch ended first would remove the entry.
    std::map<std::string, ChangeMonitor::Listener> watched;  // by path, while the watch lives
};

// The plugin takes ownership of the monitor, so the test keeps its view of it through the shared
// log instead of a pointer to the monitor.
class FakeMonitor final : public ChangeMonitor {
public:
    explicit FakeMonitor(std::shared_ptr<MonitorLog> log) : log_(std::move(log)) {}

    // Succeeds for whatever path it is given. The path is recorded exactly as the plugin passes
    // it, which lets a test see how it was resolved.
    Result<std::unique_ptr<Watch>> watch(const std::string& path, Listener listener) override {
        log_->watched[path] = std::move(listener);
        return std::unique_ptr<Watch>(std::make_unique<FakeWatch>(log_, path));
    }

private:
    struct FakeWatch final : Watch {
        FakeWatch(std::shared_ptr<MonitorLog> log, std::string path) : log_(std::move(log)), path_(std::move(path)) {}
        // Ending a watch removes its entry, so an empty `watched` map means that the plugin has
        // let go of its watches.
        ~FakeWatch() override { log_->watched.erase(path_); }
        // Shared ownership keeps the log alive even if a watch outlives the monitor that made it.
        std::shared_ptr<MonitorLog> log_;
        std::string path_;
    };
    std::shared_ptr<MonitorLog> log_;
};

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The file-system plugin and the resources plugin are set up with one host and so share its
// resource tables: an id handed out by `open` can be closed through the other plugin.
struct FsFixture {
    FsFixture() {
        // The host is prepared from the tree before either plugin's setup sees it.
        tree.configure(host);
        EXPECT_TRUE(plugin->setup(host, nullptr));
        EXPECT_TRUE(resources->setup(host, nullptr));
    }

    // Calls the command from the window "main" with the program's scope and waits for its answer.
    ReplyValue call(const std::string& command, json body, std::vector<Bytes> attachments = {},
                    std::optional<acl::Scope> scope = default_fs_scope()) {
        // make_call gets the full command name, while handle below takes the bare one. Passing
        // nullopt as `scope` gives a call without any scope.
        auto recorded = make_call("plugin:fs|" + command, std::move(body), std::move(scope));
        recorded.call.attachments = std::move(attachments);
        EXPECT_TRUE(plugin->handle(command, std::move(recorded.call))) << command;
        // The fake host runs spawned work at once but queues main-thread tasks, so an answer that
        // travels through that queue arrives only after this line.
        host.run_main_tasks();
        EXPECT_TRUE(recorded.answer->has_value()) << command << " was not answered";
        // A missing answer becomes an error reply, so the test goes on and reports its other
        // checks too.
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    // For commands that should succeed with a JSON value. On failure it records the error text and
    // still returns the value, which will then normally miss the caller's expectation as well.
    json ok(const std::string& command, json body, std::vector<Bytes> attachments = {}) {
        const ReplyValue answer = call(command, body, std::move(attachments));
        EXPECT_TRUE(answer.ok) << command << " " << body.dump() << ": " << answer.value.dump();
        return answer.value;
    }

    // For commands whose answer is raw bytes instead of JSON. The check inside is what separates a
    // real empty read from a failed one, since both return an empty string.
    std::string bytes(const std::string& command, json body) {
        const ReplyValue answer = call(command, body);
        EXPECT_TRUE(answer.ok && answer.bytes) << command << " " << body.dump() << ": " << answer.value.dump();
        return answer.bytes ? std::string(answer.bytes->begin(), answer.bytes->end()) : "";
    }

    // For commands that should be refused. An error that is not a string is returned as its JSON
    // text, so a comparison fails readably instead of throwing.
    std::string error(const std::string& command, json body, std::vector<Bytes> attachments = {}) {
        const ReplyValue answer = call(command, body, std::move(attachments));
        EXPECT_FALSE(answer.ok) << command << " " << body.dump() << " succeeded";
        return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
    }

    // Closes through the resources plugin and leaves queued main-thread tasks alone; a test that
    // depends on them must call run_main_tasks itself.
    void close(const json& rid) {
        auto recorded = make_call("plugin:resources|close", json{{"rid", rid}});
        ASSERT_TRUE(resources->handle("close", std::move(recorded.call)));
        ASSERT_TRUE(recorded.answer->has_value() && (*recorded.answer)->ok);
    }

    [[nodiscard]] std::string at(const std::string& relative) const { return tree.path(relative); }

    // Order matters: `monitor` must exist before the initialiser of `plugin` uses it, and members
    // are destroyed in reverse, so both plugins go before the host and the host before the tree.
    FsTestTree tree;
    FakePluginHost host;
    std::shared_ptr<MonitorLog> monitor = std::make_shared<MonitorLog>();
    std::unique_ptr<Plugin> plugin = make_file_system(std::make_unique<FakeMonitor>(monitor));
    std::unique_ptr<Plugin> resources = resources_commands();
};

// Builds the common failure text, for example "cannot open `/r/a`: File exists" from the three
// parts "open", "/r/a" and "File exists".
std::string cannot(const std::string& verb, const std::string& path, const std::string& reason) {
    return "cannot " + verb + " `" + path + "`: " + reason;
}

TEST(FsCommands, ReadWholeFiles) {
    FsFixture fs;
    // 0xff and 0xfe never occur in UTF-8, so this file can be read as bytes but not as text.
    fs.tree.write("res/binary.dat", "ok\xff\xfe");
    EXPECT_EQ(fs.ok("read_text_file", {{"path", fs.at("res/a.txt")}}), "alpha\n");
    // A relative path is resolved against the folder that `baseDir` names; 11 leads to the tree's
    // "res" folder here, and 10 to "videos" in later tests.
    EXPECT_EQ(fs.ok("read_text_file", {{"path", "a.txt"}, {"options", {{"baseDir", 11}}}}), "alpha\n");
    // A link is followed when what it leads to is itself in scope.
    EXPECT_EQ(fs.ok("read_text_file", {{"path", fs.at("res/link-in/b.txt")}}), "beta");
    EXPECT_EQ(fs.ok("read_text_file", {{"path", fs.at("videos/clip.mp4")}}), "clip");
    EXPECT_EQ(fs.bytes("read_file", {{"path", fs.at("res/binary.dat")}}), "ok\xff\xfe");

    // These paths lie inside the scope, so the system's own reason is passed on. The dangling link
    // gets a text of its own, because there is no target whose place could be checked.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"res/sub", cannot("open", fs.at("res/sub"), "Is a directory")},
        {"res/missing.txt", cannot("open", fs.at("res/missing.txt"), "No such file or directory")},
        {"res/a.txt/more", cannot("open", fs.at("res/a.txt/more"), "Not a directory")},
        {"res/dangling", cannot("open", fs.at("res/dangling"), "a symbolic link is in the way")},
        {"res/binary.dat", "cannot read `" + fs.at("res/binary.dat") + "` as text: it is not UTF-8 (read_file gives its bytes)"},
    };
    for (const auto& [relative, message] : refused) {
        EXPECT_EQ(fs.error("read_text_file", {{"path", fs.at(relative)}}), message);
    }
}

TEST(FsCommands, WriteWholeFiles) {
    FsFixture fs;
    const std::string text = fs.at("res/new.txt");
    EXPECT_EQ(fs.ok("write_text_file", {{"path", text}, {"data", "héllo"}}), nullptr);
    // The append option keeps the existing text, while the plain write after it starts from an
    // empty file.
    EXPECT_EQ(fs.ok("write_text_file", {{"path", text}, {"data", " more"}, {"options", {{"append", true}}}}), nullptr);
    EXPECT_EQ(fs.tree.read("res/new.txt"), "héllo more");
    EXPECT_EQ(fs.ok("write_text_file", {{"path", text}, {"data", "new"}}), nullptr);
    EXPECT_EQ(fs.tree.read("res/new.txt"), "new") << "a write replaces the whole file";

    // The bytes travel beside the JSON body: "__BYTES__:0" refers to the first attachment. The
    // mode 0600 is octal in C++ and goes into the JSON as the plain number 384.
    EXPECT_EQ(fs.ok("write_file", {{"path", "new.bin"}, {"data", "__BYTES__:0"}, {"options", {{"baseDir", 10}, {"mode", 0600}}}},
                    {Bytes{0, 255, 1}}),
              nullptr);
    // The length 3 is given because the data starts with a NUL, which would otherwise end the
    // string at once.
    EXPECT_EQ(fs.tree.read("videos/new.bin"), std::string("\0\xff\x01", 3));
    // The file is readable and writable by its owner alone, so the requested mode was applied when
    // the file was made.
    EXPECT_EQ(std::filesystem::status(fs.at("videos/new.bin")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::string missing = fs.at("res/missing.txt");
    // `create` false turns a missing file into an error, and `createNew` below does the reverse,
    // refusing a file that already exists.
    EXPECT_EQ(fs.error("write_text_file", {{"path", missing}, {"data", "x"}, {"options", {{"create", false}}}}),
              cannot("open", missing, "No such file or directory"));
    EXPECT_EQ(fs.error("write_text_file", {{"path", text}, {"data", "x"}, {"options", {{"createNew", true}}}}),
              cannot("open", text, "File exists"));
    EXPECT_EQ(fs.error("write_text_file", {{"path", fs.at("res/sub")}, {"data", "x"}}),
              cannot("open", fs.at("res/sub"), "Is a directory"));
    // Here `data` is an ordinary string. write_file wants an attachment reference, and text
    // belongs to write_text_file.
    EXPECT_EQ(fs.error("write_file", {{"path", text}, {"data", "x"}}),
              "invalid args `data` for command `write_file`: invalid type: string \"x\", expected bytes (an ArrayBuffer "
              "or a typed array)");
    // "new" is from the last write that succeeded, so a refused call must not open the file in a
    // way that empties it first.
    EXPECT_EQ(fs.tree.read("res/new.txt"), "new") << "refused writes leave the file as it was";
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Every way out of the scope is refused with "forbidden path", and nothing anywhere changes.
TEST(FsCommands, PathsOutsideTheScopeAreRefusedAndNothingIsTouched) {
    FsFixture fs;
    const auto path = [&](const std::string& relative) { return json{{"path", fs.at(relative)}}; };
    // Takes the body by value, so a key can be added to the result of path() without changing
    // anything shared.
    const auto with = [](json body, const char* key, json value) {
        body[key] = std::move(value);
        return body;
    };
    // The ways out include a direct path, a link as the last part, a link as a parent folder, and
    // ".." in absolute and relative paths. Commands with two paths are tried with either end
    // outside. Files below "videos/sub" are refused too, although "videos/clip.mp4" itself is
    // readable.
    const std::vector<std::tuple<std::string, json, std::vector<Bytes>>> cases = {
        {"read_file", path("outside/secret.txt"), {}},
        {"read_text_file", path("res/link-secret"), {}},
        {"read_text_file", path("res/link-out/secret.txt"), {}},
        {"read_text_file", path("res/../outside/secret.txt"), {}},
        {"read_text_file", {{"path", "../outside/secret.txt"}, {"options", {{"baseDir", 11}}}}, {}},
        {"read_file", path("videos/sub/deep.mp4"), {}},
        {"read_text_file_lines", path("res/link-secret"), {}},
        {"open", path("outside/secret.txt"), {}},
        {"create", path("res/link-out/new.txt"), {}},
        {"write_text_file", with(path("res/link-secret"), "data", "overwritten"), {}},
        {"write_text_file", with(path("res/link-out/new.txt"), "data", "new"), {}},
        {"write_file", with(path("videos/sub/new.mp4"), "data", "__BYTES__:0"), {bytes_of("new")}},
        {"truncate", path("res/link-secret"), {}},
        {"exists", path("outside/secret.txt"), {}},
        {"stat", path("res/link-secret"), {}},
        {"lstat", path("res/link-out/secret.txt"), {}},
        {"read_dir", path("res/link-out"), {}},
        {"read_dir", path("videos/sub/deeper"), {}},
        {"mkdir", path("res/link-out/folder"), {}},
        {"mkdir", with(path("videos/new/deeper"), "options", {{"recursive", true}}), {}},
        {"remove", path("outside/secret.txt"), {}},
        {"remove", with(path("res/link-out/secret.txt"), "options", {{"recursive", true}}), {}},
        {"rename", {{"oldPath", fs.at("res/a.txt")}, {"newPath", fs.at("outside/a.txt")}}, {}},
        {"rename", {{"oldPath", fs.at("outside/secret.txt")}, {"newPath", fs.at("res/secret.txt")}}, {}},
        {"copy_file", {{"fromPath", fs.at("res/link-secret")}, {"toPath", fs.at("res/copy.txt")}}, {}},
        {"copy_file", {{"fromPath", fs.at("res/a.txt")}, {"toPath", fs.at("res/link-out/copy.txt")}}, {}},
        {"watch", {{"paths", {fs.at("res"), fs.at("outside")}}, {"onEvent", "__CHANNEL__:1"}}, {}},
    };
    // Taken over the whole tree, so a stray file, a changed target or a half-made folder such as
    // "videos/new" would be noticed afterwards.
    const auto before = fs.tree.snapshot("");
    for (const auto& [command, body, attachments] : cases) {
        SCOPED_TRACE(command + " " + body.dump());
        // Only the start is compared, since the rest of the message names a path that differs from
        // case to case.
        const std::string message = fs.error(command, body, attachments);
        EXPECT_TRUE(message.starts_with("forbidden path: ")) << message;
    }
    // Without a scope nothing is allowed.
    const auto unscoped = fs.call("read_text_file", path("res/a.txt"), {}, std::nullopt);
    // The same file is readable with the default scope in other tests, so the refusal comes from
    // the missing scope alone.
    EXPECT_FALSE(unscoped.ok);
    EXPECT_EQ(unscoped.value, "forbidden path: `" + fs.at("res/a.txt") + "` is outside the scope of the fs plugin");
    EXPECT_EQ(fs.tree.snapshot(""), before);
    // The watch case named one allowed folder and one outside. The call is refused as a whole, and
    // no watch is left on the allowed one.
    EXPECT_TRUE(fs.monitor->watched.empty());
}

TEST(FsCommands, FoldersAndMetadata) {
    FsFixture fs;
    // Builds one expected entry in which a single flag is true. Wrapping the literal in
    // std::string makes this a comparison of text, not of pointers.
    const auto entry = [](const char* name, const char* type) {
        return json{{"name", name}, {"isFile", type == std::string("file")},
                    {"isDirectory", type == std::string("folder")}, {"isSymlink", type == std::string("link")}};
    };
    // JSON arrays compare in order, so the listing must be sorted by name. Links are reported as
    // links whatever they lead to, even the dangling one and those leading outside.
    EXPECT_EQ(fs.ok("read_dir", {{"path", fs.at("res")}}),
              json::array({entry("a.txt", "file"), entry("app", "file"), entry("dangling", "link"),
                           entry("link-in", "link"), entry("link-out", "link"), entry("link-secret", "link"),
                           entry("sub", "folder")}));
    EXPECT_EQ(fs.ok("read_dir", {{"path", fs.at("videos/sub")}}), json::array({entry("deep.mp4", "file")}))
        << "the folders at the top of the video folder may be listed";
    EXPECT_EQ(fs.error("read_dir", {{"path", fs.at("res/a.txt")}}), cannot("list", fs.at("res/a.txt"), "Not a directory"));
    // An unsupported option is refused aloud; ignoring it would give the caller a listing that
    // looks complete but is not.
    EXPECT_EQ(fs.error("read_dir", {{"path", fs.at("res")}, {"options", {{"recursive", true}}}}),
              "read_dir lists one folder: list each sub-folder with a call of its own");

    // A missing path, a missing parent and a file used as a folder all answer false instead of
    // failing. Links are followed, so the dangling one does not exist.
    const std::vector<std::pair<std::string, bool>> exists = {
        {"res/a.txt", true}, {"res/link-in", true}, {"videos/sub", true},   {"res/nothing", false},
        {"res/dangling", false}, {"res/a.txt/x", false}, {"res/no/such/x", false},
    };
    for (const auto& [relative, expected] : exists) {
        EXPECT_EQ(fs.ok("exists", {{"path", fs.at(relative)}}), expected) << relative;
    }

    const json file = fs.ok("stat", {{"path", fs.at("res/a.txt")}});
    // "alpha" and its newline make 6 bytes.
    EXPECT_EQ(file["size"], 6);
    EXPECT_EQ(file["isFile"], true);
    struct stat status {};
    ASSERT_EQ(::stat(fs.at("res/a.txt").c_str(), &status), 0);
    EXPECT_EQ(file["ino"], status.st_ino);
    // Times are whole milliseconds since the epoch: 5 s and 250000000 ns would give 5 * 1000 + 250
    // = 5250. The 64-bit cast comes before the multiplication so that it cannot overflow a
    // narrower time type.
    EXPECT_EQ(file["mtime"], static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000);
    // stat describes what the link leads to and lstat the link itself, so the same path is a
    // folder in one answer and a link in the other.
    EXPECT_EQ(fs.ok("stat", {{"path", fs.at("res/link-in")}})["isDirectory"], true);
    EXPECT_EQ(fs.ok("lstat", {{"path", fs.at("res/link-in")}})["isSymlink"], true);
    EXPECT_EQ(fs.error("stat", {{"path", fs.at("res/dangling")}}), cannot("stat", fs.at("res/dangling"), "No such file or directory"));

    EXPECT_EQ(fs.ok("mkdir", {{"path", fs.at("res/made")}}), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(fs.at("res/made")));
    EXPECT_EQ(fs.error("mkdir", {{"path", fs.at("res/made")}}), cannot("make the folder", fs.at("res/made"), "File exists"));
    // Without `recursive` the parent must already exist.
    EXPECT_EQ(fs.error("mkdir", {{"path", fs.at("res/deep/er")}}),
              cannot("make the folder", fs.at("res/deep/er"), "No such file or directory"));
    EXPECT_EQ(fs.ok("mkdir", {{"path", "deep/er"}, {"options", {{"baseDir", 11}, {"recursive", true}}}}), nullptr);
    // Repeating a recursive mkdir succeeds, whereas the plain form above fails with "File exists".
    EXPECT_EQ(fs.ok("mkdir", {{"path", fs.at("res/deep/er")}, {"options", {{"recursive", true}}}}), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(fs.at("res/deep/er")));

    // A video folder that does not exist yet: it may be made, the folders above it may not.
    fs.host.environment.user_dirs["VIDEOS"] = fs.at("missing/videos");
    // The environment was changed after setup and still takes effect, so the video folder is
    // looked up anew. The message names the folder above it, the first one that would have to be
    // made.
    EXPECT_EQ(fs.error("mkdir", {{"path", fs.at("missing/videos/new")}, {"options", {{"recursive", true}}}}),
              "forbidden path: `" + fs.at("missing") + "` is outside the scope of the fs plugin");
    EXPECT_FALSE(std::filesystem::exists(fs.at("missing")));
    // Once the test has made the parent itself, the recursive call has only the video folder and
    // "new" left to make, both of which are allowed.
    std::filesystem::create_directory(fs.at("missing"));
    EXPECT_EQ(fs.ok("mkdir", {{"path", fs.at("missing/videos/new")}, {"options", {{"recursive", true}}}}), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(fs.at("missing/videos/new")));
}

TEST(FsCommands, RemoveRenameCopyAndTruncate) {
    FsFixture fs;
    std::filesystem::create_directories(fs.at("res/tree/inner"));
    fs.tree.write("res/tree/inner/file", "x");
    // A link out of the scope inside the tree to be removed: a recursive removal that followed it
    // would delete the files in "outside".
    fs.tree.link("res/tree/out", "outside");
    const auto outside = fs.tree.snapshot("outside");

    EXPECT_EQ(fs.error("remove", {{"path", fs.at("res/tree")}}),
              cannot("remove", fs.at("res/tree"), "the folder is not empty (remove it with `recursive`)"));
    EXPECT_EQ(fs.ok("remove", {{"path", fs.at("res/tree")}, {"options", {{"recursive", true}}}}), nullptr);
    EXPECT_FALSE(std::filesystem::exists(fs.at("res/tree")));
    // The link lies in the scope even though its target does not. Removing acts on the link
    // itself, so it is allowed where reading through it is not.
    EXPECT_EQ(fs.ok("remove", {{"path", fs.at("res/link-out")}}), nullptr);
    // is_symlink looks at the entry itself; exists would follow a remaining link and answer for
    // its target.
    EXPECT_FALSE(std::filesystem::is_symlink(fs.at("res/link-out")));
    EXPECT_EQ(fs.tree.snapshot("outside"), outside) << "links are removed, not what they lead to";
    EXPECT_EQ(fs.error("remove", {{"path", fs.at("res/nothing")}}), cannot("remove", fs.at("res/nothing"), "No such file or directory"));

    // `newPathBaseDir` applies to the new path alone, and the old one is absolute. The file moves
    // from "res" to "videos" with its content.
    EXPECT_EQ(fs.ok("rename", {{"oldPath", fs.at("res/a.txt")}, {"newPath", "a2.txt"}, {"options", {{"newPathBaseDir", 10}}}}),
              nullptr);
    EXPECT_EQ(fs.tree.read("videos/a2.txt"), "alpha\n");
    EXPECT_FALSE(std::filesystem::exists(fs.at("res/a.txt")));
    // As with remove, the link is what gets moved, and the file it leads to stays where it was.
    EXPECT_EQ(fs.ok("rename", {{"oldPath", fs.at("res/link-secret")}, {"newPath", fs.at("res/link-moved")}}), nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink(fs.at("res/link-moved")));
    EXPECT_EQ(fs.tree.snapshot("outside"), outside);

    // 0640 is set explicitly so that the copy below can be seen to take over the source's
    // permissions.
    std::filesystem::permissions(fs.at("res/sub/b.txt"), std::filesystem::perms(0640));
    EXPECT_EQ(fs.ok("copy_file", {{"fromPath", fs.at("res/sub/b.txt")}, {"toPath", fs.at("videos/b.txt")}}), nullptr);
    EXPECT_EQ(fs.tree.read("videos/b.txt"), "beta");
    EXPECT_EQ(std::filesystem::status(fs.at("videos/b.txt")).permissions(), std::filesystem::perms(0640));
    // "link-in" leads to "res/sub", so both names mean one file although the paths differ.
    // Comparing the path texts would miss that, and emptying the destination first would destroy
    // the source.
    EXPECT_EQ(fs.error("copy_file", {{"fromPath", fs.at("res/sub/b.txt")}, {"toPath", fs.at("res/link-in/b.txt")}}),
              cannot("copy", fs.at("res/sub/b.txt"), "`" + fs.at("res/link-in/b.txt") + "` is the same file"));
    EXPECT_EQ(fs.tree.read("res/sub/b.txt"), "beta") << "copying a file onto itself must not empty it";
    EXPECT_EQ(fs.error("copy_file", {{"fromPath", fs.at("res/sub")}, {"toPath", fs.at("res/sub2")}}),
              cannot("open", fs.at("res/sub"), "Is a directory"));
    // The refusal has to come before the destination is created.
    EXPECT_FALSE(std::filesystem::exists(fs.at("res/sub2")));

    // Cut to 2 bytes, "beta" becomes "be". Without `len` the length is 0, which empties the file.
    EXPECT_EQ(fs.ok("truncate", {{"path", fs.at("res/sub/b.txt")}, {"len", 2}}), nullptr);
    EXPECT_EQ(fs.tree.read("res/sub/b.txt"), "be");
    EXPECT_EQ(fs.ok("truncate", {{"path", fs.at("res/sub/b.txt")}}), nullptr);
    EXPECT_EQ(fs.tree.read("res/sub/b.txt"), "");
    EXPECT_EQ(fs.error("truncate", {{"path", fs.at("res/none.txt")}}), cannot("open", fs.at("res/none.txt"), "No such file or directory"));
}

TEST(FsCommands, OpenFilesAreResourcesOfTheCallingWindow) {
    FsFixture fs;
    const std::string a = fs.at("res/a.txt");
    const json reading = fs.ok("open", {{"path", a}});
    ASSERT_TRUE(reading.is_number_unsigned());
    // Reads continue from the file's position. Of the 6 bytes "alp" goes first, then the remaining
    // 3 although 100 were asked for, then nothing.
    EXPECT_EQ(fs.bytes("read", {{"rid", reading}, {"len", 3}}), "alp");
    EXPECT_EQ(fs.bytes("read", {{"rid", reading}, {"len", 100}}), "ha\n");
    EXPECT_EQ(fs.bytes("read", {{"rid", reading}, {"len", 100}}), "") << "empty at the end";
    // `whence` 0 counts from the start and 1 from the current position: offset 1 leads to 1, and 2
    // more to 3. The answer is the new position, and the next two bytes there are "ha".
    EXPECT_EQ(fs.ok("seek", {{"rid", reading}, {"offset", 1}, {"whence", 0}}), 1);
    EXPECT_EQ(fs.ok("seek", {{"rid", reading}, {"offset", 2}, {"whence", 1}}), 3);
    EXPECT_EQ(fs.bytes("read", {{"rid", reading}, {"len", 2}}), "ha");
    EXPECT_EQ(fs.ok("fstat", {{"rid", reading}})["size"], 6);
    EXPECT_EQ(fs.error("write", {{"rid", reading}, {"data", "__BYTES__:0"}}, {bytes_of("x")}),
              "the file `" + a + "` is not open for writing");
    // The position is 5 after the last read, so -10 would lead to -5, before the start of the
    // file.
    EXPECT_EQ(fs.error("seek", {{"rid", reading}, {"offset", -10}, {"whence", 1}}),
              "cannot seek in `" + a + "`: Invalid argument");
    EXPECT_EQ(fs.error("seek", {{"rid", reading}, {"offset", 0}, {"whence", 3}}),
              "invalid args `whence` for command `seek`: invalid value: integer `3`, expected 0 (start), 1 (current) or 2 (end)");

    // A file from `create` can be both written and read through the same id.
    const json created = fs.ok("create", {{"path", fs.at("res/c.txt")}});
    EXPECT_EQ(fs.ok("write", {{"rid", created}, {"data", "__BYTES__:0"}}, {bytes_of("hello")}), 5);
    // `whence` 2 counts from the end: 5 - 2 = 3, where "lo" is left.
    EXPECT_EQ(fs.ok("seek", {{"rid", created}, {"offset", -2}, {"whence", 2}}), 3);
    EXPECT_EQ(fs.bytes("read", {{"rid", created}, {"len", 10}}), "lo");
    EXPECT_EQ(fs.ok("ftruncate", {{"rid", created}, {"len", 2}}), nullptr);
    EXPECT_EQ(fs.ok("fstat", {{"rid", created}})["size"], 2);
    EXPECT_EQ(fs.tree.read("res/c.txt"), "he");

    // The file holds "he" and the write lands behind it without a seek. Opening with `append`
    // alone gives no right to read, as the refusal below shows.
    const json appending = fs.ok("open", {{"path", fs.at("res/c.txt")}, {"options", {{"append", true}}}});
    EXPECT_EQ(fs.ok("write", {{"rid", appending}, {"data", "__BYTES__:0"}}, {bytes_of("!")}), 1);
    EXPECT_EQ(fs.tree.read("res/c.txt"), "he!");
    EXPECT_EQ(fs.error("read", {{"rid", appending}, {"len", 1}}), "the file `" + fs.at("res/c.txt") + "` is not open for reading");

    // A file removed by name stays readable through its open resource.
    const json held = fs.ok("open", {{"path", fs.at("res/sub/b.txt")}});
    // The name goes away, but the system keeps the content until the last open descriptor is
    // closed, so the read after it still finds all of "beta".
    EXPECT_EQ(fs.ok("remove", {{"path", fs.at("res/sub/b.txt")}}), nullptr);
    EXPECT_EQ(fs.bytes("read", {{"rid", held}, {"len", 10}}), "beta");

    const json lines = fs.ok("read_text_file_lines", {{"path", a}});
    // Files and line readers share one table of ids, so the kind is checked too. An id that exists
    // but is of another kind gets its own message, different from that of a closed or unknown one.
    EXPECT_EQ(fs.error("read", {{"rid", lines}, {"len", 1}}),
              "resource id " + lines.dump() + " is of kind lines, expected file");
    fs.close(reading);
    EXPECT_EQ(fs.error("read", {{"rid", reading}, {"len", 1}}),
              "resource id " + reading.dump() + " is unknown or already closed");
    EXPECT_EQ(fs.error("fstat", {{"rid", 999}}), "resource id 999 is unknown or already closed");
}

TEST(FsCommands, TextFilesStreamLineByLine) {
    FsFixture fs;
    const std::string long_line(100 * 1024, 'x');  // longer than one read of the file
    // Either line ending is dropped and empty lines are kept. A final newline ends the last line
    // and does not add another: an empty file has no lines, and "\n" has one empty line. A line
    // that is not UTF-8 gives an error with its number, and reading then goes on with the next.
    const std::vector<std::pair<std::string, std::vector<json>>> cases = {
        {"one\r\ntwo\n\nthree", {"one", "two", "", "three"}},
        {"last line ends\n", {"last line ends"}},
        {"", {}},
        {"\n", {""}},
        {long_line + "\nshort", {long_line, "short"}},
        {"ok\n\xff\nafter", {"ok", "line 2 of `" + fs.at("res/lines.txt") + "` is not UTF-8 text", "after"}},
    };
    for (const auto& [content, expected] : cases) {
        // Shortened, or the long line would fill the trace with 100 KiB.
        SCOPED_TRACE(content.substr(0, 20));
        fs.tree.write("res/lines.txt", content);
        const json reader = fs.ok("read_text_file_lines", {{"path", "lines.txt"}, {"options", {{"baseDir", 11}}}});
        for (const auto& line : expected) {
            // Uses call instead of ok because the line that is not UTF-8 is answered with an
            // error. Its text is compared in the same way as a normal line.
            const ReplyValue answer = fs.call("read_text_file_lines_next", {{"rid", reader}});
            EXPECT_EQ(answer.value, line);
        }
        // Null marks the end, which keeps it apart from an empty line, answered as "".
        EXPECT_EQ(fs.ok("read_text_file_lines_next", {{"rid", reader}}), nullptr);
        EXPECT_EQ(fs.ok("read_text_file_lines_next", {{"rid", reader}}), nullptr) << "the end stays the end";
        fs.close(reader);
    }
}

TEST(FsCommands, OneAnswerCarriesAtMost32MiB) {
    FsFixture fs;
    constexpr auto kLimit = webshell::plugins::files::kMaxTransferBytes;
    // Grows the file to one byte over the limit without having to write the content: 32 * 1024 *
    // 1024 + 1 = 33554433.
    std::filesystem::resize_file(fs.tree.path("res/app"), kLimit + 1);
    const std::string big = fs.at("res/app");
    const std::string too_large = "it holds more than 33554432 bytes (33554433), the most one answer carries: open it "
                                  "and read it in pieces";
    // A file that is too large is refused, never cut short, so a caller cannot take a part for the
    // whole.
    EXPECT_EQ(fs.error("read_file", {{"path", big}}), cannot("read", big, too_large));
    EXPECT_EQ(fs.error("read_text_file", {{"path", big}}), cannot("read", big, too_large));

    const json file = fs.ok("open", {{"path", big}});
    // A piecewise read is treated differently: a length of 2^40 is lowered to the limit instead of
    // refused, and the next read brings the one byte left.
    const ReplyValue first = fs.call("read", {{"rid", file}, {"len", std::uint64_t{1} << 40}});
    ASSERT_TRUE(first.ok && first.bytes);
    EXPECT_EQ(first.bytes->size(), kLimit);
    const ReplyValue rest = fs.call("read", {{"rid", file}, {"len", kLimit}});
    ASSERT_TRUE(rest.ok && rest.bytes);
    EXPECT_EQ(rest.bytes->size(), 1u);

    // Exactly the limit is still allowed.
    std::filesystem::resize_file(big, kLimit);
    const ReplyValue whole = fs.call("read_file", {{"path", big}});
    ASSERT_TRUE(whole.ok && whole.bytes);
    EXPECT_EQ(whole.bytes->size(), kLimit);
}

TEST(FsCommands, BadArgumentsGetClearErrors) {
    FsFixture fs;
    const std::string a = fs.at("res/a.txt");
    // The cases with `rid` 1 never opened anything, yet they complain about `len` or `data`:
    // arguments are checked before the id is looked up. The mode 070000 is octal for 28672, above
    // the highest accepted value, 07777 or 4095.
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {"read_file", json::object(), "invalid args `path` for command `read_file`: command read_file missing required key path"},
        {"read_file", {{"path", 5}}, "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"},
        {"read_file", {{"path", a}, {"options", 5}},
         "invalid args `options` for command `read_file`: invalid type: integer `5`, expected an options object"},
        {"read_file", {{"path", "a.txt"}, {"options", {{"baseDir", 99}}}},
         "invalid args `options` for command `read_file`: field `baseDir`: unknown base directory 99, expected 1 to 23"},
        {"read_file", {{"path", "a.txt"}}, "the path `a.txt` is relative: give an absolute path or a `baseDir`"},
        {"read", {{"rid", 1}}, "invalid args `len` for command `read`: command read missing required key len"},
        {"read", {{"rid", -1}, {"len", 1}}, "invalid args `rid` for command `read`: invalid value: integer `-1`, expected u32"},
        {"write", {{"rid", 1}, {"data", {1, 2}}},
         "invalid args `data` for command `write`: invalid type: sequence, expected bytes (an ArrayBuffer or a typed array)"},
        {"open", {{"path", a}, {"options", {{"create", true}}}}, "`create`, `createNew` and `truncate` need `write` or `append`"},
        {"mkdir", {{"path", fs.at("res/m")}, {"options", {{"mode", 070000}}}}, "`mode` 28672 is more than 0o7777"},
        {"rename", {{"oldPath", a}}, "invalid args `newPath` for command `rename`: command rename missing required key newPath"},
        {"copy_file", {{"fromPath", a}, {"toPath", "b.txt"}, {"options", {{"toPathBaseDir", "11"}}}},
         "invalid args `options` for command `copy_file`: field `toPathBaseDir`: invalid type: string \"11\", expected a "
         "base directory number"},
        {"watch", {{"paths", {fs.at("res")}}}, "invalid args `onEvent` for command `watch`: command watch missing required key onEvent"},
        {"watch", {{"paths", json::array()}, {"onEvent", "__CHANNEL__:1"}}, "nothing to watch: `paths` is empty"},
        {"watch", {{"paths", {fs.at("res")}}, {"onEvent", "__CHANNEL__:1"}, {"options", {{"recursive", true}}}},
         "a watch is not recursive: watch each sub-folder too"},
        {"watch", {{"paths", {fs.at("res/none")}}, {"onEvent", "__CHANNEL__:1"}},
         "cannot watch `" + fs.at("res/none") + "`: No such file or directory"},
        {"unwatch", json::object(), "invalid args `rid` for command `unwatch`: command unwatch missing required key rid"},
    };
    for (const auto& [command, body, message] : cases) {
        EXPECT_EQ(fs.error(command, body), message) << command << " " << body.dump();
    }
    // The refused mode must not leave a folder behind with other permissions.
    EXPECT_FALSE(std::filesystem::exists(fs.at("res/m")));
}

TEST(FsWatch, ReportsChangesInScopeUntilUnwatched) {
    FsFixture fs;
    const std::string res = fs.at("res");
    // One call may watch several paths and gives back a single id for them, which later ends them
    // together.
    const json watch = fs.ok("watch", {{"paths", {res, fs.at("res/link-in"), fs.at("videos/clip.mp4")}},
                                       {"onEvent", "__CHANNEL__:7"}});
    ASSERT_TRUE(watch.is_number_unsigned());
    // The second watch uses a relative path, and the monitor must see it made absolute. It is
    // closed through the resources plugin instead of `unwatch`.
    const json closed = fs.ok("watch", {{"paths", {"a.txt"}}, {"onEvent", "__CHANNEL__:8"}, {"options", {{"baseDir", 11}}}});
    EXPECT_TRUE(fs.monitor->watched.contains(fs.at("res/a.txt")));
    fs.close(closed);
    // close does not run the queue, and a watch may be released by a task waiting there, so it is
    // emptied before the map is examined.
    fs.host.run_main_tasks();
    // The canonical paths are watched (the link's target); a closed watch is released.
    std::vector<std::string> watched;
    // The map is ordered by path, which fixes the order of the expected list.
    for (const auto& [path, listener] : fs.monitor->watched) watched.push_back(path);
    EXPECT_EQ(watched, (std::vector<std::string>{res, fs.at("res/sub"), fs.at("videos/clip.mp4")}));

    // A copy, because ending the watch erases the map entry and the listener is called once more
    // after that.
    const ChangeMonitor::Listener report = fs.monitor->watched.at(res);
    using Kind = FileChange::Kind;
    report({Kind::Create, {fs.at("res/x")}});
    report({Kind::Rename, {fs.at("res/x"), fs.at("res/y")}});
    // A rename that crosses the edge of the scope is reported as the half the page may see: a
    // removal when the file leaves, a creation when it arrives. The outside path is not revealed.
    report({Kind::Rename, {fs.at("res/y"), fs.at("outside/y")}});
    report({Kind::Rename, {fs.at("outside/z"), fs.at("res/z")}});
    report({Kind::Modify, {fs.at("outside/z")}});
    // A file below "videos/sub" is out of scope, so this report is dropped like the one before it.
    report({Kind::Attributes, {fs.at("videos/sub/deep.mp4")}});
    report({Kind::Remove, {fs.at("res/z")}});
    // Seven reports give five messages: two are dropped and two of the renames change kind. They
    // arrive on channel 7, the one named in the call, in the order reported.
    const std::vector<std::pair<ChannelId, json>> expected = {
        {7, {{"kind", "create"}, {"paths", {fs.at("res/x")}}}},
        {7, {{"kind", "rename"}, {"paths", {fs.at("res/x"), fs.at("res/y")}}}},
        {7, {{"kind", "remove"}, {"paths", {fs.at("res/y")}}}},
        {7, {{"kind", "create"}, {"paths", {fs.at("res/z")}}}},
        {7, {{"kind", "remove"}, {"paths", {fs.at("res/z")}}}},
    };
    EXPECT_EQ(fs.host.sent, expected) << "changes outside the scope are not reported";

    const json file = fs.ok("open", {{"path", fs.at("res/a.txt")}});
    // `unwatch` checks the kind of its id, so it cannot be used to close an open file.
    EXPECT_EQ(fs.error("unwatch", {{"rid", file}}), "resource id " + file.dump() + " is of kind file, expected watcher");
    EXPECT_EQ(fs.ok("unwatch", {{"rid", watch}}), nullptr);
    // A monitor may still deliver a change that was under way when the watch ended, so the
    // listener itself has to stay silent from then on.
    report({Kind::Create, {fs.at("res/after")}});
    EXPECT_EQ(fs.host.sent.size(), expected.size()) << "an ended watch reports nothing";
    fs.host.run_main_tasks();
    EXPECT_TRUE(fs.monitor->watched.empty()) << "the monitors are released";
    EXPECT_EQ(fs.error("unwatch", {{"rid", watch}}), "resource id " + watch.dump() + " is unknown or already closed");
}

TEST(FsWatch, WithoutADesktopMonitorWatchingIsAnError) {
    // Built by hand, since FsFixture supplies a monitor and this test needs the plugin without
    // one.
    FsTestTree tree;
    FakePluginHost host;
    tree.configure(host);
    const auto plugin = make_file_system(nullptr);
    // Setup succeeds without a monitor; the lack of one is reported when a page asks for a watch.
    ASSERT_TRUE(plugin->setup(host, nullptr));
    auto recorded = make_call("plugin:fs|watch", {{"paths", {tree.path("res")}}, {"onEvent", "__CHANNEL__:1"}},
                              default_fs_scope());
    ASSERT_TRUE(plugin->handle("watch", std::move(recorded.call)));
    host.run_main_tasks();
    ASSERT_TRUE(recorded.answer->has_value());
    EXPECT_EQ((*recorded.answer)->value, "watching files is not available here");
}

// A host whose task threads run only when the test says so.
class SteppedHost final : public PluginHost {
public:
    void send_channel(ChannelId, json) override {}
    void run_on_main(std::function<void()> task) override { task(); }
    // Keeps the task instead of running it, the reverse of FakePluginHost. The size of `spawned`
    // tells how many threads would have been started.
    void spawn(std::function<void()> task) override { spawned.push_back(std::move(task)); }
    const Context& context() const override { return context_; }
    Result<std::filesystem::path> base_directory(BaseDirectory) const override { return make_error("none"); }
    ResourceTable& resources(std::string_view) override { return table_; }
    EventBus& events() override { return events_; }

    std::vector<std::function<void()>> spawned;

private:
    Context context_;
    ResourceTable table_;
    EventBus events_{[](EventBus::Delivery) {}};
};

// Uses the stepped host to look at the moment between posting and running, which a host that runs
// spawned work at once would hide.
TEST(FsSerialTasks, RunInTheOrderPostedOnOneThreadAtATime) {
    SteppedHost host;
    const auto tasks = std::make_shared<webshell::plugins::files::SerialTasks>(host);
    std::vector<int> ran;
    // `task` is captured by value because the loop variable is gone by the time the tasks run.
    for (int task = 1; task <= 3; ++task) tasks->post([&ran, task] { ran.push_back(task); });
    // Nothing has run yet, so the three tasks wait behind a single spawned drain. One thread per
    // task could let them overtake each other.
    ASSERT_EQ(host.spawned.size(), 1u) << "one task thread drains the queue";
    // Runs the drain on the test's own thread, so `ran` needs no lock.
    host.spawned.front()();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // The first drain has finished, so this task cannot be picked up by it. Without a second spawn
    // it would stay in the queue.
    tasks->post([&ran] { ran.push_back(4); });
    ASSERT_EQ(host.spawned.size(), 2u) << "a drained queue starts a new thread for the next task";
    host.spawned.back()();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
