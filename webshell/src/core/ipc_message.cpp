#include "core/ipc_message.hpp"

#include <glib.h>

#include "core/json_text.hpp"

namespace webshell {
namespace {

// Deep nesting is refused before anything parses the text: what holds the value later (copies,
// comparisons, dumps) recurses once per level. A lone UTF-16 surrogate, which a page's string
// may hold and JSON.stringify writes as an escape, becomes U+FFFD, as the browser's own
// TextEncoder does, so that commands always receive valid UTF-8.
Result<InvokeBody> decode_json(std::string_view text) {
    const JsonTextScan scan = scan_json_text(text, kMaxArgumentNesting);
    if (scan.too_deep) {
        return make_error("invalid IPC payload: the arguments are nested more than " +
                          std::to_string(kMaxArgumentNesting) + " levels deep");
    }
    std::string repaired;
    if (!scan.lone_surrogates.empty()) {
        repaired = replace_escapes_with_replacement_character(text, scan.lone_surrogates);
        text = repaired;
    }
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
    if (kind == "json") return decode_json(data);
    if (kind == "bytes") return decode_base64(data);
    return make_error("invalid IPC payload: unknown argument kind \"" + std::string(kind) + "\"");
}

std::string encode_ipc_reply(const ReplyValue& reply) {
    return nlohmann::json{{"ok", reply.ok}, {"value", reply.value}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace webshell
