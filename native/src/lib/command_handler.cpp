#include "lib/command_handler.hpp"

namespace quillorent {

namespace {
constexpr std::string_view kGreet = "greet";
}

std::string greet(std::string_view name) {
    std::string text = "Hello, ";
    text.append(name).append("! You've been greeted from the native side!");
    return text;
}

bool command_handler(webshell::Invoke call) {
    if (call.command != kGreet) return false;
    auto name = webshell::string_arg(call, kGreet, "name");
    if (name) {
        call.reply.resolve(greet(*name));
    } else {
        call.reply.reject(name.error().message);
    }
    return true;
}

}  // namespace quillorent
