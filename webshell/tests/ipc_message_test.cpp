#include "core/ipc_message.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace webshell;

TEST(IpcMessage, AttachmentsAreBase64TextsInAJsonList) {
    const auto decoded = decode_ipc_attachments(R"(["AAH/", ""])");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (std::vector<Bytes>{{0x00, 0x01, 0xff}, {}}));
    EXPECT_TRUE(decode_ipc_attachments("").value().empty()) << "a call without byte arguments";
    for (const char* bad : {"{}", R"(["AA", 1])", "not json"}) {
        SCOPED_TRACE(bad);
        const auto refused = decode_ipc_attachments(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "invalid IPC payload: the byte arguments are not a list of Base64 texts");
    }
}

TEST(IpcMessage, ByteAnswersTravelAsBase64AndOtherAnswersAsJson) {
    EXPECT_EQ(json::parse(encode_ipc_reply(ReplyValue{true, nullptr, Bytes{0x00, 0x01, 0xff}})),
              (json{{"ok", true}, {"bytes", "AAH/"}}));
    EXPECT_EQ(json::parse(encode_ipc_reply(ReplyValue{true, json{{"a", 1}}})),
              (json{{"ok", true}, {"value", {{"a", 1}}}}));
    EXPECT_EQ(json::parse(encode_ipc_reply(ReplyValue{false, "no such file"})),
              (json{{"ok", false}, {"value", "no such file"}}));
}

}  // namespace
