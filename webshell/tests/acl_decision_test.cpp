// The runtime authority's decision on hand-made tables: patterns, origins, labels, denials.
#include "webshell/acl.hpp"

#include <gtest/gtest.h>

namespace {

using namespace webshell::acl;

TEST(Pattern, MatchesWholeLabelsWithStarsForAnyRun) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool matches;
    };
    // A pattern has to cover the whole subject, case included, and a star also fits an empty run,
    // so "main-*" takes "main-". "a*b*c" refuses "aXbYc-" because nothing in the pattern can take
    // the "-" after the last c.
    const Case cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "mai", false},
        {"main", "Main", false},
        {"main", "", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"main-*", "main-", true},
        {"main-*", "main-editor", true},
        {"main-*", "main", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYc-", false},
        {"https://*.example.org/*", "https://app.example.org/index.html", true},
        {"https://*.example.org/*", "http://app.example.org/index.html", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases) {
        // The first operand is made a std::string because two C strings cannot be joined with +.
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.subject);
        EXPECT_EQ(Pattern(c.pattern).matches(c.subject), c.matches);
    }
}

// The default context is the local one. A scope id has no effect on whether the grant fits in
// these tests; it serves to tell which grants were kept.
Grant local_grant(std::vector<Pattern> windows, std::vector<Pattern> webviews = {},
                  std::optional<std::uint64_t> scope_id = {}) {
    return Grant{.context = {}, .windows = std::move(windows), .webviews = std::move(webviews), .scope_id = scope_id};
}

// Carries no scope id, so a remote grant kept by mistake would show up as an empty entry in a list
// of ids. Without a URL pattern the grant fits no call, as a test below checks.
Grant remote_grant(std::optional<Pattern> url, std::vector<Pattern> windows) {
    return Grant{.context = {.kind = ExecutionContext::Kind::Remote, .url = std::move(url)},
                 .windows = std::move(windows), .webviews = {}, .scope_id = {}};
}

// The manifests are left empty: these decisions rest on the allowed and denied tables alone.
RuntimeAuthority authority_with(CommandGrants allowed, CommandGrants denied = {}) {
    ResolvedCapabilities resolved;
    resolved.allowed_commands = std::move(allowed);
    resolved.denied_commands = std::move(denied);
    return RuntimeAuthority({}, std::move(resolved));
}

const std::string kName = "plugin:fs|read_file";

// Grant 1 falls out by its window label and the remote grant by its origin. Grant 3 names no
// window and is kept through its web view label, so a match on either label is enough. The rest
// stay in the order 2, 3, 4.
TEST(RuntimeAuthority, KeepsTheGrantsThatFitOriginAndLabelsInTableOrder) {
    const auto authority = authority_with({{kName,
                                            {local_grant({Pattern("settings")}, {}, 1),
                                             local_grant({Pattern("main")}, {}, 2),
                                             remote_grant(Pattern("https://*"), {Pattern("main")}),
                                             local_grant({}, {Pattern("main")}, 3),
                                             local_grant({Pattern("m*")}, {}, 4)}}});
    const auto grants = authority.resolve_access(kName, "main", "main", CallOrigin::local());
    ASSERT_TRUE(grants);
    std::vector<std::optional<std::uint64_t>> kept;
    for (const auto& grant : *grants) kept.push_back(grant.scope_id);
    EXPECT_EQ(kept, (std::vector<std::optional<std::uint64_t>>{2, 3, 4}));
}

TEST(RuntimeAuthority, AnswersNoneWhenNothingFits) {
    const auto authority = authority_with({{kName, {local_grant({Pattern("main")})}},
                                           {"plugin:fs|stat", {}}});
    struct Case {
        std::string name;
        std::string window;
        std::string webview;
        CallOrigin origin;
    };
    // Command names are compared exactly: a trailing space or another case makes a different name.
    // The second case has fitting labels and fails by its origin alone, since the only grant is
    // local.
    const Case cases[] = {
        {kName, "other", "other", CallOrigin::local()},
        {kName, "main", "main", CallOrigin::remote("https://example.org/")},
        {"plugin:fs|read_file ", "main", "main", CallOrigin::local()},
        {"plugin:fs|READ_FILE", "main", "main", CallOrigin::local()},
        {"plugin:fs|stat", "main", "main", CallOrigin::local()},  // listed with no grant
        {"plugin:fs|write_file", "main", "main", CallOrigin::local()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " from " + c.window);
        // A name that is absent and a name whose grants do not fit give the same empty answer, so
        // a caller need not tell them apart.
        EXPECT_FALSE(authority.resolve_access(c.name, c.window, c.webview, c.origin));
    }
}

TEST(RuntimeAuthority, RemoteGrantsNeedAUrlThatFitsTheirPattern) {
    // The second grant takes any window label but has no URL pattern. If it counted for remote
    // calls, the size below would be 2 and the call from the other site would be let through.
    const auto authority = authority_with({{kName,
                                            {remote_grant(Pattern("https://*.example.org/*"), {Pattern("main")}),
                                             remote_grant(std::nullopt, {Pattern("*")})}}});
    const auto fits = authority.resolve_access(kName, "main", "main", CallOrigin::remote("https://app.example.org/a"));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->size(), 1u);
    EXPECT_FALSE(authority.resolve_access(kName, "main", "main", CallOrigin::remote("https://evil.example.com/")));
    // A remote grant does not extend to local calls, even where its window label fits.
    EXPECT_FALSE(authority.resolve_access(kName, "main", "main", CallOrigin::local()));
}

TEST(RuntimeAuthority, ADenialForTheCallsOriginRefusesWhateverTheLabels) {
    // This table alone would allow the call in each case below, so a refusal can come only from
    // the denial. Unlike allowed grants, denials are matched by command name and origin, not
    // narrowed by their labels.
    const CommandGrants allowed = {{kName, {local_grant({Pattern("main")})}}};
    // A local denial for another window still refuses a local call from "main".
    EXPECT_FALSE(authority_with(allowed, {{kName, {local_grant({Pattern("settings")})}}})
                     .resolve_access(kName, "main", "main", CallOrigin::local()));
    // A denial for remote pages leaves local calls alone.
    EXPECT_TRUE(authority_with(allowed, {{kName, {remote_grant(Pattern("*"), {Pattern("main")})}}})
                    .resolve_access(kName, "main", "main", CallOrigin::local()));
    // A denial of another name changes nothing.
    EXPECT_TRUE(authority_with(allowed, {{"plugin:fs|write_file", {local_grant({Pattern("main")})}}})
                    .resolve_access(kName, "main", "main", CallOrigin::local()));
}

TEST(RuntimeAuthority, GlobalScopeByPluginName) {
    ResolvedCapabilities resolved;
    // The inner braces build one JSON object with a "path" member, which is the single allow entry
    // counted below.
    resolved.global_scopes["fs"] = Scope{{nlohmann::json{{"path", "$RESOURCE/**"}}}, {}};
    const RuntimeAuthority authority({}, std::move(resolved));
    ASSERT_TRUE(authority.global_scope("fs"));
    EXPECT_EQ(authority.global_scope("fs")->allow.size(), 1u);
    EXPECT_FALSE(authority.global_scope("opener"));
    // Plugin names are matched with their case.
    EXPECT_FALSE(authority.global_scope("FS"));
}

TEST(RuntimeAuthority, ChecksAppCommandsOnlyWithAnAppManifest) {
    // It is the presence of the app manifest's key that turns the check on, not what the manifest
    // holds: both manifests here are empty, and another plugin's key does not count.
    EXPECT_FALSE(RuntimeAuthority({{"core", Manifest{}}}, {}).checks_app_commands());
    EXPECT_TRUE(RuntimeAuthority({{std::string(kAppManifestKey), Manifest{}}}, {}).checks_app_commands());
}

}  // namespace
