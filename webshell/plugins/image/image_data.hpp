// Images from what a page hands over: RGBA pixels, PNG, JPEG or ICO data, or an image file
// inside the local-file protocol's scope. Every image is checked against size bounds before
// its pixels are allocated, so no call can make the shell hold an absurd amount of memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "scope/path_scope.hpp"
#include "webshell/image.hpp"
#include "webshell/result.hpp"

namespace webshell::plugins::images {

inline constexpr std::uint64_t kMaxImageSide = 16'384;
inline constexpr std::uint64_t kMaxImagePixels = 16'777'216;  // 4096 × 4096: 64 MiB of RGBA
inline constexpr std::uint64_t kMaxImageFileBytes = 64ull * 1024 * 1024;

// "image size 0x5 is out of range: width and height are 1 to 16384 pixels, and an image has at
// most 16777216 pixels"
Result<void> check_image_size(std::uint64_t width, std::uint64_t height);

// An image of `rgba` (straight RGBA, rows top to bottom), which must hold width × height × 4
// bytes: "the RGBA data has 5 bytes, but a 2x2 image needs 16 (width × height × 4)".
Result<std::shared_ptr<Image>> image_from_rgba(std::uint64_t width, std::uint64_t height,
                                               std::span<const std::uint8_t> rgba);

enum class ImageFormat { Png, Jpeg, Ico };

// The format (from its signature) and the size that the data's headers declare; for an icon,
// the largest of its images.
struct ImageHeader {
    ImageFormat format = ImageFormat::Png;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// Errors: "unsupported image data: expected PNG, JPEG or ICO", and "invalid PNG data: …" (or
// JPEG, ICO) when the headers are cut short or missing.
Result<ImageHeader> read_image_header(std::span<const std::uint8_t> data);

// Decodes PNG, JPEG or ICO data into straight RGBA. The declared size is checked against the
// bounds before decoding; only the decoder of the recognised format runs. A decoding failure
// reads "failed to decode the PNG image: <the decoder's reason>".
Result<std::shared_ptr<Image>> decode_image(std::span<const std::uint8_t> data);

// Reads the image file at `path` (absolute, no ".." step), which must lie inside `scope` once
// symbolic links are resolved; `folders` resolves the scope's variables. Errors:
//   "forbidden path: `P` is outside the local-file protocol's scope"
//   "forbidden path: `P` resolves to `R`, outside the local-file protocol's scope"
//   "forbidden path: `P` is not absolute" / "… has a \"..\" step"
//   "failed to read image file `P`: <reason>" (missing, a folder, unreadable, over 64 MiB)
Result<std::vector<std::uint8_t>> read_image_file(std::string_view path, const acl::Scope& scope,
                                                  const DirectoryLookup& folders);

}  // namespace webshell::plugins::images
