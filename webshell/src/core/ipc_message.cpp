#include "core/ipc_message.hpp"

#include <glib.h>

#include <algorithm>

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

Bytes decode_base64(std::string_view text) {
    const std::string copy(text);  // g_base64_decode needs a terminated string
    gsize length = 0;
    guchar* raw = g_base64_decode(copy.c_str(), &length);
    Bytes bytes(raw, raw + length);
    g_free(raw);
    return bytes;
}

std::string encode_base64(const Bytes& bytes) {
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    std::string encoded(text);
    g_free(text);
    return encoded;
}

// The JSON parser takes a NUL byte for the end of its input, so the bytes after one would go
// unread; JSON text never holds a NUL byte.
bool holds_nul(std::string_view json_text) { return json_text.find('\0') != std::string_view::npos; }

Result<void> within_payload_limit(std::string_view data) {
    if (data.size() <= kMaxIpcPayloadBytes) return {};
    return make_error("invalid IPC payload: " + std::to_string(data.size()) + " bytes exceed the limit of " +
                      std::to_string(kMaxIpcPayloadBytes) + " bytes");
}

}  // namespace

Result<InvokeBody> decode_ipc_body(std::string_view kind, std::string_view data) {
    if (auto within = within_payload_limit(data); !within) return within.error();
    if (kind == "json") {
        if (holds_nul(data)) return make_error("invalid IPC payload: the arguments are not valid JSON");
        return decode_json(data);
    }
    if (kind == "bytes") return InvokeBody{decode_base64(data)};
    return make_error("invalid IPC payload: unknown argument kind \"" + std::string(kind) + "\"");
}

Result<std::vector<Bytes>> decode_ipc_attachments(std::string_view data) {
    if (data.empty()) return std::vector<Bytes>{};
    if (auto within = within_payload_limit(data); !within) return within.error();
    const auto list = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
    const bool texts = !holds_nul(data) && list.is_array() &&
                       std::ranges::all_of(list, [](const auto& item) { return item.is_string(); });
    if (!texts) return make_error("invalid IPC payload: the byte arguments are not a list of Base64 texts");
    std::vector<Bytes> attachments;
    attachments.reserve(list.size());
    for (const auto& item : list) attachments.push_back(decode_base64(item.get_ref<const std::string&>()));
    return attachments;
}

std::string encode_ipc_reply(const ReplyValue& reply) {
    if (reply.ok && reply.bytes) return nlohmann::json{{"ok", true}, {"bytes", encode_base64(*reply.bytes)}}.dump();
    return nlohmann::json{{"ok", reply.ok}, {"value", reply.value}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace webshell
