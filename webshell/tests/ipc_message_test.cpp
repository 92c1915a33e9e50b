/*
 * Checks how calls and replies cross the IPC bridge as text: decoding turns attachments and JSON
 * arguments into values or a fixed error message, and encoding turns a reply into a JSON object.
 * The texts with raw NUL bytes carry the s suffix, without which a string built from the literal
 * would end at the first NUL.
 */
#include "core/ipc_message.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace webshell;
using namespace std::string_literals;

TEST(IpcMessage, AttachmentsAreBase64TextsInAJsonList) {
    const auto decoded = decode_ipc_attachments(R"(["AAH/", ""])");
    ASSERT_TRUE(decoded);
    // AAH/ holds the sextets 0, 0, 7 and 63, which are the bytes 00 01 ff. The empty text still
    // counts as an attachment of no bytes.
    EXPECT_EQ(*decoded, (std::vector<Bytes>{{0x00, 0x01, 0xff}, {}}));
    EXPECT_TRUE(decode_ipc_attachments("").value().empty()) << "a call without byte arguments";
    // A NUL byte would end the parser's input early, leaving what follows it unread.
    for (const std::string& bad : {"{}"s, R"(["AA", 1])"s, "not json"s, "[\"AA\"]\0garbage"s, "[\"AA\"]\0"s}) {
        SCOPED_TRACE(bad);
        const auto refused = decode_ipc_attachments(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "invalid IPC payload: the byte arguments are not a list of Base64 texts");
    }
}

TEST(IpcMessage, JsonArgumentsWithANulByteAreNotJson) {
    for (const std::string& text : {"{\"name\":\"x\"}\0"s, "{\"name\":\"x\"}\0garbage"s, "\0{\"name\":\"x\"}"s,
                                    "{\"name\":\"a\0b\"}"s}) {
        const auto body = decode_ipc_body("json", text);
        ASSERT_FALSE(body.ok()) << text;
        EXPECT_EQ(body.error().message, "invalid IPC payload: the arguments are not valid JSON");
    }
    // The escape is legal JSON and decodes to a real NUL, so the value has three characters.
    const auto escaped = decode_ipc_body("json", R"({"name":"a\u0000b"})");
    ASSERT_TRUE(escaped.ok());
    EXPECT_EQ(std::get<json>(*escaped).at("name"), "a\0b"s);
}

TEST(IpcMessage, ByteAnswersTravelAsBase64AndOtherAnswersAsJson) {
    // A reply that holds bytes has the key "bytes" in place of "value".
    EXPECT_EQ(json::parse(encode_ipc_reply(ReplyValue{true, nullptr, Bytes{0x00, 0x01, 0xff}})),
              (json{{"ok", true}, {"bytes", "AAH/"}}));
    EXPECT_EQ(json::parse(encode_ipc_reply(ReplyValue{true, json{{"a", 1}}})),
              (json{{"ok", true}, {"value", {{"a", 1}}}}));
    EXPECT_EQ(json::parse(encode_ipc_reply(ReplyValue{false, "no such file"})),
              (json{{"ok", false}, {"value", "no such file"}}));
}

}  // namespace
