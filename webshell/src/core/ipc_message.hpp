// The bridge's wire format between the injected page script and the shell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/invoke.hpp"
#include "webshell/result.hpp"

namespace webshell {

// Larger argument payloads are refused before they are decoded.
inline constexpr std::size_t kMaxIpcPayloadBytes = 64 * 1024 * 1024;
// JSON arguments with arrays and objects nested deeper than this are refused.
inline constexpr std::size_t kMaxArgumentNesting = 512;

// A call's arguments as the page script sends them: kind "json" with the JSON text, or kind
// "bytes" with the bytes in Base64.
Result<InvokeBody> decode_ipc_body(std::string_view kind, std::string_view data);

// The byte arguments sent beside JSON arguments: a JSON array of Base64 texts, which the
// arguments refer to as "__BYTES__:<index>".
Result<std::vector<Bytes>> decode_ipc_attachments(std::string_view data);

// The page script's answer envelope: {"ok": true|false, "value": …}, or {"ok": true, "bytes":
// "<Base64>"} for a byte answer.
std::string encode_ipc_reply(const ReplyValue& reply);

}  // namespace webshell
