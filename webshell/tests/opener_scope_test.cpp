/*
 * Checks which URLs and paths an access scope lets through, first on the matching functions alone
 * and then through the opener plugin. The plugin tests build a fixture whose fake desktop writes
 * each request into a log and answers with a result the test can set. A call goes through the
 * plugin's handler, then the host's queued tasks run, and only then is the reply read. Comparing
 * the log with the reply shows both what the page is told and what really reached the desktop.
 */
#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"
#include "opener/opener.hpp"
#include "opener/url_scope.hpp"
#include "scope/path_scope.hpp"

namespace {

using nlohmann::json;
using namespace webshell;
using namespace webshell::plugins;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;

// The opener's global scope as the program's capability gives it.
acl::Scope default_url_scope() {
    // The first list holds the entries that allow and the second those that deny, which is empty
    // here.
    return acl::Scope{{json{{"url", "mailto:*"}}, json{{"url", "tel:*"}}, json{{"url", "http://*"}},
                       json{{"url", "https://*"}}},
                      {}};
}

TEST(OpenerScope, AllowsOnlyTheListedSchemes) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.org/a?b#c", true},
        {"http://localhost:8080/", true},
        {"mailto:someone@example.org", true},
        {"tel:+441234", true},
        {"ftp://example.org/file", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"xhttps://example.org", false},
        {"HTTPS://example.org", false},
        {"https:/example.org", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(url_in_scope(default_url_scope(), url), allowed);
    }
}

TEST(OpenerScope, DenyEntriesWinAndOtherShapesMatchNothing) {
    auto scope = default_url_scope();
    scope.deny = {json{{"url", "https://*.evil.example/*"}}};
    EXPECT_FALSE(url_in_scope(scope, "https://www.evil.example/login"));
    EXPECT_TRUE(url_in_scope(scope, "https://good.example/login"));
    // Having no scope at all refuses everything, rather than lifting the limits.
    EXPECT_FALSE(url_in_scope(std::nullopt, "https://good.example/"));
    // A bare string, an object without a "url" key and a "url" that is not a string each have to
    // be passed over without an exception and without allowing anything.
    const acl::Scope odd{{json("https://*"), json{{"path", "https://*"}}, json{{"url", 5}}}, {}};
    EXPECT_FALSE(url_in_scope(odd, "https://good.example/"));
}

TEST(PathScope, PatternsMatchWithinAndAcrossSteps) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"/a/*/c", "/a/b/c", true},
        {"/a/*/c", "/a/b/d/c", false},
        {"/a/*", "/a/b.mp4", true},
        {"/a/*", "/a/b/c.mp4", false},
        {"/a/**", "/a/b/c.mp4", true},
        {"/a/**/c", "/a/c", true},
        {"/a/**/c", "/a/b/d/c", true},
        {"/a/**/c", "/a/b/d/e", false},
        {"/a/?.txt", "/a/b.txt", true},
        {"/a/?.txt", "/a/bb.txt", false},
        {"/a?b", "/a/b", false},
        {"*.txt", "/a/b.txt", false},
        {"/a", "/a", true},
        {"/a", "/ab", false},
    };
    for (const auto& [pattern, path, matches] : cases) {
        SCOPED_TRACE(pattern + " ~ " + path);
        EXPECT_EQ(path_pattern_matches(pattern, path), matches);
    }
}

TEST(PathScope, ExpandsBaseDirectoriesAndResolvesDotDotFirst) {
    const DirectoryLookup lookup = [](BaseDirectory directory) -> Result<std::filesystem::path> {
        if (directory == BaseDirectory::Resource) return std::filesystem::path("/opt/quill/bin/");
        if (directory == BaseDirectory::Video) return std::filesystem::path("/home/user/Videos");
        return make_error("not configured");
    };
    // No case expects a match through the $DOCUMENT or $NOPE entries; they are here so that the
    // other entries are seen to work beside them.
    const acl::Scope scope{{json{{"path", "$RESOURCE"}}, json{{"path", "$RESOURCE/**"}}, json{{"path", "$VIDEO"}},
                            json{{"path", "$VIDEO/*"}}, json{{"path", "$DOCUMENT/**"}}, json{{"path", "$NOPE/**"}}},
                           {json{{"path", "$RESOURCE/private/**"}}}};
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/opt/quill/bin", true},
        {"/opt/quill/bin/a052/b.dat", true},
        {"/opt/quill/bin/./a/../b.dat", true},
        {"/opt/quill/bin/../../../etc/passwd", false},
        {"/opt/quill/binary", false},
        {"/opt/quill/bin/private/key", false},
        {"/home/user/Videos/clip.mp4", true},
        {"/home/user/Videos/sub/clip.mp4", false},
        {"opt/quill/bin/a", false},
        {"/etc/passwd", false},
    };
    for (const auto& [path, allowed] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(path_in_scope(scope, path, lookup), allowed);
    }
}

// Records what the plugin asks of the desktop and answers with `result`.
struct DesktopLog {
    std::vector<std::string> requests;
    // As first made this counts as success, so a test sets it only to make the desktop fail.
    Result<void> result;
};

// The plugin takes ownership of the desktop, so the log lives outside it, where the test can still
// read it. The log has to outlive this object, which keeps only a reference.
class FakeDesktop final : public Desktop {
public:
    explicit FakeDesktop(DesktopLog& log) : log_(log) {}
    void open_url(const std::string& url, Done done) override { record("url " + url, done); }
    void open_path(const std::string& path, Done done) override { record("path " + path, done); }
    void reveal(const std::vector<std::string>& paths, Done done) override {
        // All paths of one call go into one entry, so a single request for two files can be told
        // from two requests.
        std::string text = "reveal";
        for (const auto& path : paths) text += " " + path;
        record(text, done);
    }

private:
    void record(std::string request, const Done& done) {
        log_.requests.push_back(std::move(request));
        // Answers before returning, and reads the result only now, so a test may change it after
        // the plugin has been built.
        done(log_.result);
    }
    DesktopLog& log_;
};

struct OpenerFixture {
    explicit OpenerFixture(OpenerOptions options = {}) {
        // The directory of this executable is what "$RESOURCE" stands for in the path tests below,
        // so it is set before the plugin is set up.
        host.environment.executable = "/opt/quill/bin/app";
        plugin = make_opener(options, std::make_unique<FakeDesktop>(desktop));
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(plugin->setup(host, nullptr));
    }

    // Sends one command through the plugin and returns its reply. The true from handle means only
    // that the command is known; whether it was allowed is told by the reply's ok.
    ReplyValue call(const std::string& command, json body, std::optional<acl::Scope> scope) {
        auto recorded = make_call("plugin:opener|" + command, std::move(body), std::move(scope));
        EXPECT_TRUE(plugin->handle(command, std::move(recorded.call)));
        // Lets work that the plugin queued on the host finish before the answer is looked at.
        host.run_main_tasks();
        EXPECT_TRUE(recorded.answer->has_value());
        // If no answer came, the check above has already failed the test, and this stand-by
        // rejection lets it go on without reading an empty optional.
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }

    // Members are destroyed in reverse order, so the plugin goes first, while the log and the host
    // it was given still exist. Keep it declared last.
    DesktopLog desktop;
    FakePluginHost host;
    std::unique_ptr<Plugin> plugin;
};

TEST(Opener, HandsOnlyUrlsInScopeToTheDesktop) {
    struct Case {
        json body;
        std::optional<acl::Scope> scope;
        bool ok;
        json value;
    };
    // A null "with" counts as not given, whereas a named application is refused even for a URL in
    // scope.
    const std::vector<Case> cases = {
        {{{"url", "https://example.org/"}}, default_url_scope(), true, nullptr},
        {{{"url", "mailto:a@example.org"}, {"with", nullptr}}, default_url_scope(), true, nullptr},
        {{{"url", "file:///etc/passwd"}}, default_url_scope(), false,
         "not allowed to open the URL `file:///etc/passwd`: it is outside the opener's scope"},
        {{{"url", "https://example.org/"}}, std::nullopt, false,
         "not allowed to open the URL `https://example.org/`: it is outside the opener's scope"},
        {{{"url", "https://example.org/"}, {"with", "firefox"}}, default_url_scope(), false,
         "opening with a chosen application (`with`) is not supported"},
        {{{"url", 7}}, default_url_scope(), false,
         "invalid args `url` for command `open_url`: invalid type: integer `7`, expected a borrowed string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.dump());
        // A new fixture for each case keeps requests of earlier cases out of the log.
        OpenerFixture fixture;
        const auto answer = fixture.call("open_url", c.body, c.scope);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.value, c.value);
        // A rejected call must leave the log empty: an error reply alone would not show that the
        // desktop was left alone.
        const auto expected = c.ok ? std::vector<std::string>{"url " + c.body["url"].get<std::string>()}
                                   : std::vector<std::string>{};
        EXPECT_EQ(fixture.desktop.requests, expected);
    }
}

TEST(Opener, DesktopFailuresRejectTheCall) {
    OpenerFixture fixture;
    fixture.desktop.result = make_error("no application handles mailto:");
    const auto answer = fixture.call("open_url", {{"url", "mailto:a@example.org"}}, default_url_scope());
    EXPECT_FALSE(answer.ok);
    // The desktop's own message reaches the page unchanged.
    EXPECT_EQ(answer.value, "no application handles mailto:");
}

TEST(Opener, OpenPathChecksThePathScope) {
    const acl::Scope scope{{json{{"path", "$RESOURCE/**"}}}, {}};
    OpenerFixture fixture;
    // The desktop is given the resolved path, as the log check at the end shows:
    // "bin/./docs/a.pdf" arrives as "bin/docs/a.pdf". Error messages quote the path as the page
    // wrote it.
    EXPECT_TRUE(fixture.call("open_path", {{"path", "/opt/quill/bin/./docs/a.pdf"}}, scope).ok);
    const auto outside = fixture.call("open_path", {{"path", "/opt/quill/bin/../x"}}, scope);
    EXPECT_EQ(outside.value, "not allowed to open the path `/opt/quill/bin/../x`: it is outside the opener's scope");
    // A relative path gets its own message instead of the scope one, so that check comes before
    // the scope is consulted.
    EXPECT_EQ(fixture.call("open_path", {{"path", "docs/a.pdf"}}, scope).value,
              "the path `docs/a.pdf` is not absolute");
    EXPECT_FALSE(fixture.call("open_path", {{"path", "/opt/quill/bin/a.pdf"}}, std::nullopt).ok);
    EXPECT_EQ(fixture.desktop.requests, std::vector<std::string>{"path /opt/quill/bin/docs/a.pdf"});
}

TEST(Opener, RevealTakesOneOrSeveralAbsolutePaths) {
    OpenerFixture fixture;
    // Revealing works without a scope, unlike opening a URL or a path; the paths only have to be
    // absolute.
    EXPECT_TRUE(fixture.call("reveal_item_in_dir", {{"path", "/home/a.txt"}}, std::nullopt).ok);
    EXPECT_TRUE(fixture.call("reveal_item_in_dir", {{"paths", {"/home/a.txt", "/home/b.txt"}}}, std::nullopt).ok);
    EXPECT_EQ(fixture.call("reveal_item_in_dir", {{"paths", json::array()}}, std::nullopt).value,
              "invalid args `paths` for command `reveal_item_in_dir`: expected a non-empty sequence of strings");
    // One relative path rejects the whole call. The log below has no entry for it, so the valid
    // first path is not revealed on its own.
    EXPECT_EQ(fixture.call("reveal_item_in_dir", {{"paths", {"/home/a.txt", "b.txt"}}}, std::nullopt).value,
              "the path `b.txt` is not absolute");
    EXPECT_EQ(fixture.desktop.requests,
              (std::vector<std::string>{"reveal /home/a.txt", "reveal /home/a.txt /home/b.txt"}));
}

TEST(Opener, LinkInterceptionScriptOnlyWhenAskedFor) {
    // With default options the plugin supplies one script, which calls the open_url command by its
    // full name.
    const auto scripts = OpenerFixture().plugin->page_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts.front().find("'plugin:opener|open_url'"), std::string::npos);
    EXPECT_TRUE(OpenerFixture(OpenerOptions{.open_links_on_click = false}).plugin->page_scripts().empty());
}

}  // namespace
