// Checks made on a JSON text before it is parsed, in one pass that never recurses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

struct JsonTextScan {
    // Arrays and objects are nested deeper than the limit; the scan stopped there.
    bool too_deep = false;
    // Offsets of the "\uXXXX" escapes that stand for a UTF-16 surrogate without its partner
    // ("\uD800", "\uDC00", a high surrogate followed by anything but a low one).
    std::vector<std::size_t> lone_surrogates;
};

// Scans `text` as JSON: counts the nesting of arrays and objects outside strings, and finds the
// lone surrogate escapes inside strings. The text need not be valid JSON; parsing decides that.
JsonTextScan scan_json_text(std::string_view text, std::size_t max_nesting);

// `text` with the escape at each offset replaced by "\uFFFD", the replacement character.
std::string replace_escapes_with_replacement_character(std::string_view text,
                                                       const std::vector<std::size_t>& offsets);

}  // namespace webshell
