#include "core/ipc_message.hpp"

#include <glib.h>

namespace webshell {
namespace {

Result<InvokeBody> decode_json(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return make_error("invalid IPC payload: the arguments are not valid JSON");
    return InvokeBody{std::move(value)};
}

Result<InvokeBody> decode_base64(std::string_view text) {
    const std::string copy(text);  // g_base64_decode needs a terminated string
    gsize length = 0;
    guchar* raw = g_base64_decode(copy.c_str(), &length);
    Bytes bytes(raw, raw + length);
    g_free(raw);
    return InvokeBody{std::move(bytes)};
}

}  // namespace

Result<InvokeBody> decode_ipc_body(std::string_view kind, std::string_view data) {
    if (data.size() > kMaxIpcPayloadBytes) {
        return make_error("invalid IPC payload: " + std::to_string(data.size()) + " bytes exceed the limit of " +
                          std::to_string(kMaxIpcPayloadBytes) + " bytes");
    }
    if (kind == "json") {
        // The JSON parser takes a NUL byte for the end of its input, so the bytes after one would
        // go unread; JSON text never holds a NUL byte.
        if (data.find('\0') != std::string_view::npos) {
            return make_error("invalid IPC payload: the arguments are not valid JSON");
        }
        return decode_json(data);
    }
    if (kind == "bytes") return decode_base64(data);
    return make_error("invalid IPC payload: unknown argument kind \"" + std::string(kind) + "\"");
}

std::string encode_ipc_reply(const ReplyValue& reply) {
    return nlohmann::json{{"ok", reply.ok}, {"value", reply.value}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace webshell
