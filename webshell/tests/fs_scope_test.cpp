// The file-system plugin's paths: what a page may name, the canonical form checked against the
// scope, and the operations that reach a checked path without following links.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "fs/file_ops.hpp"
#include "fs/scoped_path.hpp"
#include "fs_test_tree.hpp"

namespace {

using namespace webshell;
using namespace webshell::plugins::files;
using webshell::plugins::DirectoryLookup;
using webshell::testing::default_fs_scope;
using webshell::testing::FakePluginHost;
using webshell::testing::FsTestTree;

// Runs the path checks against a real temporary folder tree and compares full result strings, so
// accepted paths and refusals share one table. A path goes through requested_path, which applies
// the optional base folder, then check_path, which yields a CheckedPath for read_file, open_file
// and truncate_file. Both steps look folders up in the fixture's fake host, so a test can change
// the host's environment and check again. The last test needs no tree: it turns option sets into
// open flags and refusals.
struct ScopeFixture {
    explicit ScopeFixture(const std::string& executable = "res/app") {
        tree.configure(host, executable);
        // Captures this, so the lookup reads the host at each call and holds only while the
        // fixture stays in place. FsTestTree deletes its copy operations, which keeps the fixture
        // from being copied or moved.
        directories = [this](BaseDirectory directory) { return host.base_directory(directory); };
        // Wraps the lookup above, which therefore has to be set first. Tests edit host.environment
        // after construction and expect check to notice, so the folders must not be resolved once
        // and kept here.
        folders = canonical_folders(directories);
    }

    // The checked path's full canonical form, or the error's text.
    std::string check(const std::string& path, LastStep last = LastStep::Follow,
                      std::optional<BaseDirectory> base = std::nullopt) const {
        auto requested = requested_path({path, base}, directories);
        if (!requested) return requested.error().message;
        // Scope is judged with the canonical folders, while requested_path above used the folders
        // as configured; the two differ when a folder is named through a link.
        auto checked = check_path(*requested, last, default_fs_scope(), folders);
        if (!checked) return checked.error().message;
        return checked->full();
    }

    FsTestTree tree;
    FakePluginHost host;
    DirectoryLookup directories;
    DirectoryLookup folders;
};

TEST(FsScope, ChecksTheCanonicalFormOfEveryPath) {
    const ScopeFixture fixture;
    const auto at = [&](const std::string& relative) { return fixture.tree.path(relative); };
    const auto outside = [](const std::string& path) {
        return "forbidden path: `" + path + "` is outside the scope of the fs plugin";
    };
    // The two refusals differ on purpose: this one also names the canonical target, for a path
    // that a link took elsewhere, while the one above names only the path.
    const auto leads_out = [](const std::string& path, const std::string& target) {
        return "forbidden path: `" + path + "` resolves to `" + target + "`, outside the scope of the fs plugin";
    };
    struct Case {
        std::string path;
        LastStep last;
        std::string expected;
    };
    // Steps that don't exist are kept as written after the resolved part: res/link-out/new.txt
    // becomes outside/new.txt and is refused, though no such file exists. Keep spares only the
    // last step, so link-out in the middle of a path is still followed. A dangling link keeps its
    // own name. Scope is matched by whole steps, so "resident" is not inside "res". The NUL is
    // added as a one-character string because a plain literal would end there.
    const std::vector<Case> cases = {
        {at("res"), LastStep::Follow, at("res")},
        {at("res/a.txt"), LastStep::Follow, at("res/a.txt")},
        {at("res/./sub//b.txt/"), LastStep::Follow, at("res/sub/b.txt")},
        {at("res/new.txt"), LastStep::Follow, at("res/new.txt")},
        {at("res/new/deeper/file"), LastStep::Follow, at("res/new/deeper/file")},
        {at("res/link-in/b.txt"), LastStep::Follow, at("res/sub/b.txt")},
        // Links out of the resource folder: what they lead to is judged, not their name.
        {at("res/link-secret"), LastStep::Follow, leads_out(at("res/link-secret"), at("outside/secret.txt"))},
        {at("res/link-out/secret.txt"), LastStep::Follow, leads_out(at("res/link-out/secret.txt"), at("outside/secret.txt"))},
        {at("res/link-out/new.txt"), LastStep::Follow, leads_out(at("res/link-out/new.txt"), at("outside/new.txt"))},
        {at("res/link-out/secret.txt"), LastStep::Keep, leads_out(at("res/link-out/secret.txt"), at("outside/secret.txt"))},
        // ... unless the link itself is meant (lstat, remove, rename).
        {at("res/link-secret"), LastStep::Keep, at("res/link-secret")},
        {at("res/dangling"), LastStep::Follow, at("res/dangling")},
        {at("res/../outside/secret.txt"), LastStep::Follow, "forbidden path: `" + at("res/../outside/secret.txt") + "` has a \"..\" step"},
        {at("res/sub/.."), LastStep::Follow, "forbidden path: `" + at("res/sub/..") + "` has a \"..\" step"},
        // Only the top level of the video folder is in scope.
        {at("videos"), LastStep::Follow, at("videos")},
        {at("videos/clip.mp4"), LastStep::Follow, at("videos/clip.mp4")},
        {at("videos/new.mp4"), LastStep::Follow, at("videos/new.mp4")},
        {at("videos/sub"), LastStep::Follow, at("videos/sub")},
        {at("videos/sub/deep.mp4"), LastStep::Follow, outside(at("videos/sub/deep.mp4"))},
        {at("videos/sub/new.mp4"), LastStep::Follow, outside(at("videos/sub/new.mp4"))},
        {at("outside/secret.txt"), LastStep::Follow, outside(at("outside/secret.txt"))},
        {at(""), LastStep::Follow, outside(at(""))},
        {at("resident"), LastStep::Follow, outside(at("resident"))},
        {"/", LastStep::Follow, outside("/")},
        {"res/a.txt", LastStep::Follow, "the path `res/a.txt` is relative: give an absolute path or a `baseDir`"},
        {"", LastStep::Follow, "the path is empty"},
        {at("res/a") + std::string(1, '\0') + ".txt", LastStep::Follow,
         "the path `" + at("res/a") + std::string(1, '\0') + ".txt` contains a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fixture.check(c.path, c.last), c.expected);
    }
}

TEST(FsScope, BaseFoldersTakeRelativePaths) {
    const ScopeFixture fixture;
    struct Case {
        std::string path;
        BaseDirectory base;
        std::string expected;
    };
    // A base only completes the path and doesn't widen the scope: sub/deep.mp4 becomes
    // videos/sub/deep.mp4, two levels down, and is refused. That message quotes the joined path,
    // while the ".." and absolute refusals quote what was passed in. The tree configures only
    // VIDEOS, hence the Document error.
    const std::vector<Case> cases = {
        {"a.txt", BaseDirectory::Resource, fixture.tree.path("res/a.txt")},
        {"./sub/b.txt", BaseDirectory::Resource, fixture.tree.path("res/sub/b.txt")},
        {"clip.mp4", BaseDirectory::Video, fixture.tree.path("videos/clip.mp4")},
        {"sub/deep.mp4", BaseDirectory::Video,
         "forbidden path: `" + fixture.tree.path("videos/sub/deep.mp4") + "` is outside the scope of the fs plugin"},
        {"../outside/secret.txt", BaseDirectory::Resource, "forbidden path: `../outside/secret.txt` has a \"..\" step"},
        {"/etc/hostname", BaseDirectory::Resource, "the path `/etc/hostname` is absolute: with a `baseDir` it must be relative"},
        {"notes.txt", BaseDirectory::Document, "the user's DOCUMENTS folder is not configured"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fixture.check(c.path, LastStep::Follow, c.base), c.expected);
    }
}

TEST(FsScope, FoldersReachedThroughLinksOrMissingAreComparedAsTheyAre) {
    // The resource folder named through a link: its paths are checked in canonical form, and
    // the canonical folder is the one in scope.
    const ScopeFixture through_link("reslink/app");
    EXPECT_EQ(through_link.check(through_link.tree.path("reslink/a.txt")), through_link.tree.path("res/a.txt"));
    EXPECT_EQ(through_link.check(through_link.tree.path("res/a.txt")), through_link.tree.path("res/a.txt"));

    // No video folder configured: nothing in it is in scope, the resource folder still is.
    ScopeFixture without_videos;
    // Done after construction: the next checks pass only if the lookup asks the host again.
    without_videos.host.environment.user_dirs.clear();
    const std::string clip = without_videos.tree.path("videos/clip.mp4");
    EXPECT_EQ(without_videos.check(clip), "forbidden path: `" + clip + "` is outside the scope of the fs plugin");
    // With a base the missing folder is itself the error, since there is nothing to join the path
    // to; the absolute path above is merely out of scope.
    EXPECT_EQ(without_videos.check("clip.mp4", LastStep::Follow, BaseDirectory::Video),
              "the user's VIDEOS folder is not configured");
    EXPECT_EQ(without_videos.check(without_videos.tree.path("res/a.txt")), without_videos.tree.path("res/a.txt"));

    // A configured video folder that does not exist: its top level is still judged lexically.
    ScopeFixture missing_videos;
    missing_videos.host.environment.user_dirs["VIDEOS"] = missing_videos.tree.path("no-videos");
    EXPECT_EQ(missing_videos.check(missing_videos.tree.path("no-videos/a.mp4")), missing_videos.tree.path("no-videos/a.mp4"));
}

// A step that turns into a link between the check and the operation: the operation fails and
// the place the link leads to is not touched.
TEST(FsScope, AStepThatBecomesALinkAfterTheCheckIsNotFollowed) {
    const ScopeFixture fixture;
    const FsTestTree& tree = fixture.tree;
    // Goes straight to check_path, as the paths are already absolute, and keeps the CheckedPath so
    // that it can outlive the change to the tree.
    const auto checked = [&](const std::string& relative) {
        auto path = check_path(tree.path(relative), LastStep::Follow, default_fs_scope(), fixture.folders);
        EXPECT_TRUE(path) << relative;
        return path.value();
    };
    // Two positions for the later link: a folder in the middle of the path here, the final file in
    // the next one.
    const CheckedPath in_folder = checked("res/sub/b.txt");
    const CheckedPath last_step = checked("res/a.txt");
    // Taken before outside/b.txt is added below, which is why the final count allows one more
    // entry.
    const auto outside_before = tree.snapshot("outside");

    // The swap must come after both checks. Moving the folder away frees its name for the link.
    std::filesystem::rename(tree.path("res/sub"), tree.path("res/sub-moved"));
    tree.link("res/sub", "outside");
    // Gives res/sub/b.txt a real file behind the new link. Without it, an operation that followed
    // the link could fail just because nothing was there.
    tree.write("outside/b.txt", "not to be read");
    std::filesystem::remove(tree.path("res/a.txt"));
    tree.link("res/a.txt", "outside/secret.txt");

    // The default write mode creates and truncates, so following a link would visibly wipe the
    // target.
    const OpenMode write = write_mode({}).value();
    for (const CheckedPath* path : {&in_folder, &last_step}) {
        SCOPED_TRACE(path->requested);
        auto read = read_file(*path);
        ASSERT_FALSE(read);
        // Checks the reason too, so that a failure from some other cause, such as a missing file,
        // doesn't pass.
        EXPECT_NE(read.error().message.find("a symbolic link is in the way"), std::string::npos) << read.error().message;
        EXPECT_FALSE(open_file(*path, write));
        EXPECT_FALSE(truncate_file(*path, 0));
    }
    EXPECT_EQ(tree.read("outside/secret.txt"), "secret");
    EXPECT_EQ(tree.read("outside/b.txt"), "not to be read");
    // Contents were compared above; the count catches a stray file. It goes from 1 entry to 2, the
    // second being b.txt.
    EXPECT_EQ(tree.snapshot("outside").size(), outside_before.size() + 1);
}

TEST(FsOpenMode, FlagsFollowTheOptions) {
    struct Case {
        OpenOptions options;
        int flags;
        bool truncate;
    };
    // Flags are compared exactly, so an extra one such as O_NOFOLLOW would fail a row. Truncation
    // is reported in its own field and O_TRUNC stays out of the flags. No options at all means
    // reading, and append alone implies writing.
    const std::vector<Case> cases = {
        {{}, O_RDONLY, false},
        {{.read = true}, O_RDONLY, false},
        {{.write = true}, O_WRONLY, false},
        {{.read = true, .write = true}, O_RDWR, false},
        {{.append = true}, O_WRONLY | O_APPEND, false},
        {{.read = true, .append = true}, O_RDWR | O_APPEND, false},
        {{.write = true, .truncate = true, .create = true}, O_WRONLY | O_CREAT, true},
        {{.write = true, .create_new = true}, O_WRONLY | O_CREAT | O_EXCL, false},
    };
    for (const auto& c : cases) {
        const auto mode = open_mode(c.options);
        ASSERT_TRUE(mode) << mode.error().message;
        EXPECT_EQ(mode->flags, c.flags);
        EXPECT_EQ(mode->truncate, c.truncate);
        // The access mode is a value under O_ACCMODE, not a set of bits: O_RDONLY is 0 on Linux
        // and can't be tested with a plain mask. O_WRONLY | O_APPEND masks to O_WRONLY, so it is
        // writable but not readable; O_RDWR is both.
        EXPECT_EQ(mode->readable, (c.flags & O_ACCMODE) != O_WRONLY);
        EXPECT_EQ(mode->writable, (c.flags & O_ACCMODE) != O_RDONLY);
    }
    // Append with truncate meets the first rule, as append counts as writing, and so reaches the
    // second. Octal 010000 is 4096, one above the limit 0o7777, which is 4095; the message prints
    // the mode in decimal.
    const std::vector<std::pair<OpenOptions, std::string>> refused = {
        {{.create = true}, "`create`, `createNew` and `truncate` need `write` or `append`"},
        {{.read = true, .truncate = true}, "`create`, `createNew` and `truncate` need `write` or `append`"},
        {{.create_new = true}, "`create`, `createNew` and `truncate` need `write` or `append`"},
        {{.append = true, .truncate = true}, "`truncate` and `append` cannot be used together"},
        {{.write = true, .create = true, .mode = 010000}, "`mode` 4096 is more than 0o7777"},
    };
    for (const auto& [options, message] : refused) {
        const auto mode = open_mode(options);
        ASSERT_FALSE(mode);
        EXPECT_EQ(mode.error().message, message);
    }
    // Whole-file writes create and replace by default, or append; `create: false` needs the file.
    EXPECT_EQ(write_mode({}).value().flags, O_WRONLY | O_CREAT);
    EXPECT_TRUE(write_mode({}).value().truncate);
    EXPECT_EQ(write_mode({.append = true}).value().flags, O_WRONLY | O_APPEND | O_CREAT);
    EXPECT_FALSE(write_mode({.append = true}).value().truncate);
    // Without O_CREAT, opening a missing file fails instead of making one.
    EXPECT_EQ(write_mode({.create = false}).value().flags, O_WRONLY);
}

}  // namespace
