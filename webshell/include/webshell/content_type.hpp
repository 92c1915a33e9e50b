// The content type of an answer, used by both of the shell's protocols.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace webshell {

// The type that the body's first bytes announce (images, media, fonts, archives, HTML, …).
std::optional<std::string_view> content_type_from_signature(std::span<const std::uint8_t> head);

// The type of the text after the path's last "." (the whole path when it has none);
// "text/html" for anything the table lacks.
std::string_view content_type_from_extension(std::string_view path);

// The body's signature first, except for ".svg" paths, then the path's extension.
std::string_view content_type_of(std::span<const std::uint8_t> head, std::string_view path);

}  // namespace webshell
