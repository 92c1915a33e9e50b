// Text helpers shared by the shell's protocols: percent-decoding and UTF-8 repair.
#pragma once

#include <string>
#include <string_view>

namespace webshell {

// Every "%XY" with two hex digits becomes its byte; a "%" without them stays as it is.
std::string percent_decode(std::string_view text);

// `bytes` with every ill-formed UTF-8 sequence (each maximal invalid subpart) replaced by
// U+FFFD.
std::string repair_utf8(std::string_view bytes);

// Percent-decoding whose invalid UTF-8 becomes U+FFFD.
inline std::string decode_url_text(std::string_view text) { return repair_utf8(percent_decode(text)); }

}  // namespace webshell
