/*
 * Routes a call through a constant table of command names and answers a greeting as JSON.
 */
#include "lib/command_handler.hpp"

#include "webshell/args.hpp"
#include "webshell/command_table.hpp"

namespace quillorent {

namespace {

using nlohmann::json;

// {name}
webshell::Result<json> greet_command(const webshell::Invoke& call) {
    auto name = webshell::arg<std::string_view>(call, "name");
    // An unreadable argument becomes the answer itself, and greet() is not reached.
    if (!name) return name.error();
    return json(greet(*name));
}

constexpr webshell::Command<> kCommands[] = {
    {"greet", &greet_command},
};

}  // namespace

std::string greet(std::string_view name) {
    std::string text = "Hello, ";
    text.append(name).append("! You've been greeted from the native side!");
    return text;
}

bool command_handler(webshell::Invoke call) {
    return webshell::dispatch_command(kCommands, std::move(call));
}

}  // namespace quillorent
