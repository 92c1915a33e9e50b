/*
 * Checks the builder that assemble_shell returns for given start options: which plugin names it
 * lists and in what order, and that its handler answers the greet command. Named is a plugin with
 * nothing but a name, handed in through extra_plugins to see what becomes of a name that is
 * already listed.
 */
#include <gtest/gtest.h>

#include "lib/run.hpp"

namespace {

class Named final : public webshell::Plugin {
public:
    explicit Named(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    webshell::Result<void> setup(webshell::PluginHost&, const nlohmann::json*) override { return {}; }
    bool handle(std::string_view, webshell::Invoke) override { return false; }

private:
    std::string name_;
};

TEST(AssembleShell, RegistersTheThreePluginsInOrderAndTheCommandHandler) {
    quillorent::StartOptions options;
    const auto builder = quillorent::assemble_shell(options);
    EXPECT_EQ(builder.plugins().names(), (std::vector<std::string>{"global-shortcut", "fs", "opener"}));
    EXPECT_FALSE(builder.run_options().allow_automation);

    bool answered = false;
    // The handler is run directly, with no router before it, so the call is filled in by hand. The
    // reply raises a flag, which catches a handler that returns true without answering.
    webshell::Invoke call{.command = "greet",
                          .body = nlohmann::json{{"name", "x"}},
                          .window_label = "main",
                          .webview_label = "main",
                          .origin = webshell::acl::CallOrigin::local(),
                          .headers = {},
                          .reply = webshell::Reply([&](webshell::ReplyValue) { answered = true; }),
                          .grants = {},
                          .global_scope = {}};
    EXPECT_TRUE(builder.handler()(std::move(call)));
    EXPECT_TRUE(answered);
}

TEST(AssembleShell, AnotherPluginOfAListedNameReplacesItAtTheEnd) {
    quillorent::StartOptions options;
    options.extra_plugins.push_back(std::make_unique<Named>("fs"));
    const auto builder = quillorent::assemble_shell(options);
    EXPECT_EQ(builder.plugins().names(), (std::vector<std::string>{"global-shortcut", "opener", "fs"}));
}

}  // namespace
