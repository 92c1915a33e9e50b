#include <gtest/gtest.h>

#include "core/ipc_message.hpp"

namespace {

using namespace std::string_literals;

// The parser would stop at a NUL byte; the text after it must not be dropped unread.
TEST(DecodeIpcBody, JsonTextWithANulByteIsNotJson) {
    for (const std::string& text : {"{\"name\":\"x\"}\0"s, "{\"name\":\"x\"}\0garbage"s, "\0{\"name\":\"x\"}"s,
                                   "{\"name\":\"a\0b\"}"s}) {
        const auto body = webshell::decode_ipc_body("json", text);
        ASSERT_FALSE(body.ok()) << text;
        EXPECT_EQ(body.error().message, "invalid IPC payload: the arguments are not valid JSON");
    }
    const auto escaped = webshell::decode_ipc_body("json", R"({"name":"a\u0000b"})");
    ASSERT_TRUE(escaped.ok());
    EXPECT_EQ(std::get<nlohmann::json>(*escaped).at("name"), "a\0b"s);
}

}  // namespace
