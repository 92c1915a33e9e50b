/*
 * Recognises PNG, JPEG and ICO data by its leading bytes, works out the declared size without
 * decoding a pixel, and guards the ways image data comes in. read_image_header picks one parser
 * per format; the size it answers is only what the data claims, so a caller still has to pass it
 * to check_image_size. image_from_rgba runs that same check before it multiplies or copies.
 * read_image_file goes from path check to open file to size limit, and allocates its buffer last.
 */
#include "image/image_data.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "webshell/local_file.hpp"

namespace webshell::plugins::images {
namespace {

namespace fs = std::filesystem;
using Bytes = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xff, 0xd8, 0xff};
constexpr std::array<std::uint8_t, 4> kIcoSignature = {0, 0, 1, 0};

template <std::size_t N>
bool starts_with(Bytes data, const std::array<std::uint8_t, N>& prefix) {
    // The size test comes first, so data shorter than the prefix is a mismatch and is never read
    // past its end.
    return data.size() >= N && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// The caller must have checked that at + length lies within the data. With more than 4 bytes the
// first ones would be shifted out. The bytes 01 02 give 0x0102, which is 258.
std::uint32_t big_endian(Bytes data, std::size_t at, std::size_t length) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) value = (value << 8) | data[at + i];
    return value;
}

// Takes the bytes from last to first, so the first ends up lowest: 01 02 gives 0x0201, which is
// 513. The bounds are the caller's to check here too.
std::uint32_t little_endian(Bytes data, std::size_t at, std::size_t length) {
    std::uint32_t value = 0;
    for (std::size_t i = length; i > 0; --i) value = (value << 8) | data[at + i - 1];
    return value;
}

// A 32-bit little-endian signed value's magnitude: bitmap heights are negative for top-down rows.
std::uint64_t magnitude(std::uint32_t bits) {
    // Widened to 64 bits before the sign is dropped, because -2147483648 has no positive
    // counterpart in 32 bits. The bits 0xffffffff are read as -1 and give 1.
    const auto value = static_cast<std::int64_t>(static_cast<std::int32_t>(bits));
    return static_cast<std::uint64_t>(std::llabs(value));
}

Error invalid(std::string_view format, std::string_view why) {
    return make_error("invalid " + std::string(format) + " data: " + std::string(why));
}

// The IHDR chunk comes first: signature, length, "IHDR", width, height.
Result<ImageHeader> png_header(Bytes data) {
    constexpr std::array<std::uint8_t, 4> kHeaderChunk = {'I', 'H', 'D', 'R'};
    // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of length, 4 of chunk
    // name, 4 of width, 4 of height. Testing the size first makes the comparison at offset 12
    // valid.
    if (data.size() < 24 || !std::equal(kHeaderChunk.begin(), kHeaderChunk.end(), data.begin() + 12)) {
        return invalid("PNG", "no image header");
    }
    return ImageHeader{ImageFormat::Png, big_endian(data, 16, 4), big_endian(data, 20, 4)};
}

// The three values left out lie in the same range but mark tables or are reserved, so no image
// size follows them.
bool is_frame_marker(std::uint8_t marker) {
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// These markers have no length field. Reading one would take unrelated bytes as a length and jump
// to the wrong place.
bool is_standalone_marker(std::uint8_t marker) {
    return marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7);
}

// Walks the segments up to the frame header (SOFn), which holds the height and the width.
Result<ImageHeader> jpeg_header(Bytes data) {
    // Starts after the two-byte start-of-image marker, which the signature has already matched.
    std::size_t at = 2;
    while (at + 4 <= data.size() && data[at] == 0xff) {
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xff) {  // a fill byte
            // Moves one byte only, since the second 0xff may itself begin the real marker.
            ++at;
            continue;
        }
        if (is_standalone_marker(marker)) {
            at += 2;
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) break;  // the end, or the scan data, before any frame
        if (is_frame_marker(marker)) {
            // Nine bytes are needed: marker 2, length 2, sample precision 1, height 2, width 2.
            if (at + 9 > data.size()) break;
            // The height is stored before the width, hence the higher offset for the first of the
            // two.
            return ImageHeader{ImageFormat::Jpeg, big_endian(data, at + 7, 2), big_endian(data, at + 5, 2)};
        }
        // The length counts its own two bytes but not the marker's: a length of 16 moves on by 18.
        // Even a length of 0 moves on by 2, so the walk ends.
        at += 2 + big_endian(data, at + 2, 2);
    }
    return invalid("JPEG", "no frame header");
}

// The size of one icon image: its PNG header, or its bitmap header (whose height counts the
// colour rows and the mask rows), or else what the directory entry says (0 stands for 256).
std::pair<std::uint64_t, std::uint64_t> icon_entry_size(Bytes data, std::size_t entry) {
    // ico_header has checked that the whole 16-byte entry is there; its last four bytes are the
    // image's offset.
    const std::size_t offset = little_endian(data, entry + 12, 4);
    if (offset < data.size()) {
        const Bytes image = data.subspan(offset);
        if (starts_with(image, kPngSignature)) {
            // A PNG with an unreadable header is not tried as a bitmap; it falls through to the
            // directory's size.
            if (auto header = png_header(image)) return {header->width, header->height};
        } else if (image.size() >= 12) {
            // A 32x32 icon stores a bitmap height of 64, or -64 for top-down rows; both give 32.
            return {magnitude(little_endian(image, 4, 4)), magnitude(little_endian(image, 8, 4)) / 2};
        }
    }
    const auto side = [](std::uint8_t byte) { return byte == 0 ? 256u : byte; };
    return {side(data[entry]), side(data[entry + 1])};
}

// The directory lists the images; the largest width and height among them are declared.
Result<ImageHeader> ico_header(Bytes data) {
    if (data.size() < 6) return invalid("ICO", "no directory");
    const std::size_t count = little_endian(data, 4, 2);
    if (count == 0) return invalid("ICO", "no images");
    // Lets icon_entry_size read each entry without checks of its own. Three images need 6 + 48 =
    // 54 bytes. The count has 16 bits, so the product cannot overflow.
    if (data.size() < 6 + 16 * count) return invalid("ICO", "the directory is cut short");
    ImageHeader header{ImageFormat::Ico, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        const auto [width, height] = icon_entry_size(data, 6 + 16 * i);
        // The two maxima are independent: images of 16x48 and 32x32 give 32x48, which bounds both
        // though neither has that size.
        header.width = std::max(header.width, width);
        header.height = std::max(header.height, height);
    }
    return header;
}

// ---- files -------------------------------------------------------------------------------

std::string ticked(std::string_view path) { return "`" + std::string(path) + "`"; }

Error forbidden(std::string_view path, std::string_view why) {
    return make_error("forbidden path: " + ticked(path) + " " + std::string(why));
}

Error unreadable(std::string_view path, std::string_view why) {
    return make_error("failed to read image file " + ticked(path) + ": " + std::string(why));
}

constexpr std::string_view kOutside = "outside the local-file protocol's scope";

// Scope roots in the form canonical file paths take.
DirectoryLookup canonical(const DirectoryLookup& folders) {
    return [folders](BaseDirectory directory) -> Result<fs::path> {
        auto folder = folders(directory);
        if (!folder) return folder;
        std::error_code error;
        // A scope folder reached through a symbolic link would otherwise not match files whose
        // links are already resolved. The weak form also accepts a folder that does not exist yet.
        fs::path resolved = fs::weakly_canonical(*folder, error);
        return error ? *folder : resolved;
    };
}

// The canonical path of `path` inside the scope. A path that cannot be resolved is judged as
// written, so no answer tells whether a file outside the scope exists.
Result<fs::path> checked_path(std::string_view path, const acl::Scope& scope, const DirectoryLookup& folders) {
    // System calls end a path at the first NUL, so the path judged here and the one opened could
    // differ.
    if (path.find('\0') != std::string_view::npos) return forbidden(path, "has a NUL character");
    if (!fs::path(path).is_absolute()) return forbidden(path, "is not absolute");
    if (has_parent_segment(path)) return forbidden(path, "has a \"..\" step");
    const std::optional<acl::Scope> within(scope);
    const auto lookup = canonical(folders);
    std::error_code error;
    const fs::path resolved = fs::canonical(fs::path(path), error);
    if (error) {
        if (!path_in_scope(within, path, lookup)) return forbidden(path, "is " + std::string(kOutside));
        return unreadable(path, error.message());
    }
    if (!path_in_scope(within, resolved.string(), lookup)) {
        // Only picks the message. Normalising first keeps a mere "/./" or doubled slash from being
        // reported as a path that resolves elsewhere.
        if (resolved == fs::path(path).lexically_normal()) return forbidden(path, "is " + std::string(kOutside));
        return forbidden(path, "resolves to " + ticked(resolved.string()) + ", " + std::string(kOutside));
    }
    return resolved;
}

}  // namespace

Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
    // The product is computed only once both sides are bounded, so it cannot wrap. 16384x1024 is
    // exactly the pixel limit and passes; 16384x1025 does not.
    const bool sides = width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide;
    if (sides && width * height <= kMaxImagePixels) return {};
    return make_error("image size " + std::to_string(width) + "x" + std::to_string(height) +
                      " is out of range: width and height are 1 to " + std::to_string(kMaxImageSide) +
                      " pixels, and an image has at most " + std::to_string(kMaxImagePixels) + " pixels");
}

Result<std::shared_ptr<Image>> image_from_rgba(std::uint64_t width, std::uint64_t height, Bytes rgba) {
    if (auto fits = check_image_size(width, height); !fits) return fits.error();
    const std::uint64_t needed = width * height * 4;
    // The match must be exact: surplus bytes are refused as well as missing ones.
    if (rgba.size() != needed) {
        return make_error("the RGBA data has " + std::to_string(rgba.size()) + " bytes, but a " +
                          std::to_string(width) + "x" + std::to_string(height) + " image needs " +
                          std::to_string(needed) + " (width × height × 4)");
    }
    return std::make_shared<Image>(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                   std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
}

// Empty or very short data matches no signature and gets the unsupported-data error.
Result<ImageHeader> read_image_header(Bytes data) {
    if (starts_with(data, kPngSignature)) return png_header(data);
    if (starts_with(data, kJpegSignature)) return jpeg_header(data);
    if (starts_with(data, kIcoSignature)) return ico_header(data);
    return make_error("unsupported image data: expected PNG, JPEG or ICO");
}

Result<std::vector<std::uint8_t>> read_image_file(std::string_view path, const acl::Scope& scope,
                                                  const DirectoryLookup& folders) {
    auto resolved = checked_path(path, scope, folders);
    if (!resolved) return resolved.error();
    auto file = OpenFile::open(*resolved);
    // Errors name the path as the caller gave it, not the resolved one.
    if (!file) return unreadable(path, file.error().message);
    const std::uint64_t size = (*file)->size();
    // Tested before the buffer is allocated; a file of exactly the limit is accepted.
    if (size > kMaxImageFileBytes) {
        return unreadable(path, "it has " + std::to_string(size) + " bytes, more than the " +
                                    std::to_string(kMaxImageFileBytes) + " an image file may have");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (auto read = (*file)->read_at(0, bytes); !read) return unreadable(path, read.error().message);
    return bytes;
}

}  // namespace webshell::plugins::images
