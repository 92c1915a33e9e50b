/*
 * Works out a content type from a file's first bytes and, failing that, from its name.
 * content_type_of takes the first entry of the signature table whose test passes; the extension
 * table comes next, and text/html is the last resort. The tests are built on has_at, which fails
 * on data that is too short, so a head of any length, even an empty one, may be passed. The
 * returned views point at string literals and stay valid for the whole run.
 */
#include "webshell/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace webshell {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The length of `expected` counts, not a terminator: a signature with a NUL byte in it needs a
// view of explicit length, since one made from a plain literal ends at the first NUL. Both sides
// are compared as unsigned bytes, because char may be signed and 0xFF would then not match itself.
bool has_at(Bytes head, std::size_t offset, std::string_view expected) {
    if (head.size() < offset + expected.size()) return false;
    return std::equal(expected.begin(), expected.end(), head.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char e, std::uint8_t b) { return static_cast<std::uint8_t>(e) == b; });
}

bool starts(Bytes head, std::string_view expected) { return has_at(head, 0, expected); }

// An MP4-family file has a box size in bytes 0 to 3, "ftyp" in 4 to 7 and its main brand in 8 to
// 11, the only brand looked at. Brands left out here, such as "M4V " or "avif", have signature
// entries of their own.
bool mp4_brand(Bytes head) {
    constexpr std::array<std::string_view, 14> kBrands{"mp41", "mp42", "isom", "iso2", "iso4", "iso5", "iso6",
                                                       "avc1", "dash", "mmp4", "mp71", "MSNV", "NDAS", "F4V "};
    return has_at(head, 4, "ftyp") && std::ranges::any_of(kBrands, [&](auto b) { return has_at(head, 8, b); });
}

bool ftyp_brand(Bytes head, std::string_view brand) { return has_at(head, 4, "ftyp") && has_at(head, 8, brand); }

bool riff(Bytes head, std::string_view form) { return starts(head, "RIFF") && has_at(head, 8, form); }

std::size_t after_white_space(Bytes head) {
    std::size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r' ||
                               head[i] == '\f')) {
        ++i;
    }
    return i;
}

// An HTML start tag, doctype or comment after leading white space, without regard to case,
// followed by a space or ">".
bool html_start(Bytes head) {
    constexpr std::array<std::string_view, 17> kTags{"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME",
                                                     "<H1", "<DIV", "<FONT", "<TABLE", "<A", "<STYLE",
                                                     "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
    const std::size_t start = after_white_space(head);
    return std::ranges::any_of(kTags, [&](std::string_view tag) {
        // `end` is the byte after the tag and must exist. For "<html>" the tag "<HTML" gives end =
        // 5, where ">" stands; "<article>" fails for "<A" because "r" follows.
        const std::size_t end = start + tag.size();
        if (end >= head.size()) return false;
        for (std::size_t i = 0; i < tag.size(); ++i) {
            // Only the data is converted, so the tags in the list must be in upper case.
            if (std::toupper(head[start + i]) != tag[i]) return false;
        }
        return head[end] == ' ' || head[end] == '>';
    });
}

// "BM" and a known size of the header that follows the 14-byte file header.
bool bmp(Bytes head) {
    // The size is a 32-bit little-endian number at offset 14. The known sizes are all below 256,
    // so byte 14 holds it and bytes 15 to 17 are zero. The length test has to stay in front of the
    // indexing.
    constexpr std::array<std::uint8_t, 6> kInfoHeaderSizes{12, 40, 52, 56, 108, 124};
    return starts(head, "BM") && head.size() >= 18 && std::ranges::count(kInfoHeaderSizes, head[14]) == 1 &&
           head[15] == 0 && head[16] == 0 && head[17] == 0;
}

// One row of the signature table. The lambdas capture nothing, so they turn into plain function
// pointers and the table can be constexpr. A literal such as "\x7F" "ELF" is split because the hex
// escape would otherwise swallow the E as a further digit.
struct Signature {
    std::string_view type;
    bool (*matches)(Bytes);
};

// First match wins; text signatures come last.
constexpr std::array<Signature, 46> kSignatures{{
    // executables
    {"application/x-executable", [](Bytes h) { return starts(h, "\x7F" "ELF"); }},
    {"application/vnd.microsoft.portable-executable", [](Bytes h) { return starts(h, "MZ"); }},
    {"application/x-mach-binary",
     [](Bytes h) { return starts(h, "\xCF\xFA\xED\xFE") || starts(h, "\xCE\xFA\xED\xFE") || starts(h, "\xCA\xFE\xBA\xBE"); }},
    {"application/wasm", [](Bytes h) { return starts(h, std::string_view("\0asm", 4)); }},
    // e-books
    {"application/epub+zip", [](Bytes h) { return starts(h, "PK\x03\x04") && has_at(h, 30, "mimetypeapplication/epub+zip"); }},
    {"application/x-mobipocket-ebook", [](Bytes h) { return has_at(h, 60, "BOOKMOBI"); }},
    // images
    {"image/jpeg", [](Bytes h) { return starts(h, "\xFF\xD8\xFF"); }},
    {"image/png", [](Bytes h) { return starts(h, "\x89PNG\r\n\x1A\n"); }},
    {"image/gif", [](Bytes h) { return starts(h, "GIF87a") || starts(h, "GIF89a"); }},
    {"image/webp", [](Bytes h) { return riff(h, "WEBP"); }},
    {"image/bmp", bmp},
    {"image/tiff", [](Bytes h) { return starts(h, "II*\x00") || starts(h, std::string_view("MM\0*", 4)); }},
    {"image/vnd.microsoft.icon", [](Bytes h) { return starts(h, std::string_view("\0\0\1\0", 4)); }},
    {"image/avif", [](Bytes h) { return ftyp_brand(h, "avif"); }},
    {"image/heif", [](Bytes h) { return ftyp_brand(h, "heic") || ftyp_brand(h, "mif1"); }},
    // video
    {"video/mp4", mp4_brand},
    {"video/x-m4v", [](Bytes h) { return ftyp_brand(h, "M4V "); }},
    {"video/quicktime", [](Bytes h) { return ftyp_brand(h, "qt  "); }},
    {"video/webm", [](Bytes h) { return starts(h, "\x1A\x45\xDF\xA3") && has_at(h, 31, "webm"); }},
    {"video/x-matroska", [](Bytes h) { return starts(h, "\x1A\x45\xDF\xA3"); }},
    {"video/x-msvideo", [](Bytes h) { return riff(h, "AVI "); }},
    {"video/x-flv", [](Bytes h) { return starts(h, "FLV\x01"); }},
    // audio
    {"audio/mpeg", [](Bytes h) { return starts(h, "ID3") || starts(h, "\xFF\xFB") || starts(h, "\xFF\xF3") || starts(h, "\xFF\xF2"); }},
    {"audio/m4a", [](Bytes h) { return ftyp_brand(h, "M4A "); }},
    {"audio/ogg", [](Bytes h) { return starts(h, "OggS"); }},
    {"audio/x-flac", [](Bytes h) { return starts(h, "fLaC"); }},
    {"audio/x-wav", [](Bytes h) { return riff(h, "WAVE"); }},
    {"audio/aac", [](Bytes h) { return starts(h, "\xFF\xF1") || starts(h, "\xFF\xF9"); }},
    {"audio/midi", [](Bytes h) { return starts(h, "MThd"); }},
    // fonts
    {"font/woff", [](Bytes h) { return starts(h, "wOFF"); }},
    {"font/woff2", [](Bytes h) { return starts(h, "wOF2"); }},
    {"font/ttf", [](Bytes h) { return starts(h, std::string_view("\0\1\0\0\0", 5)); }},
    {"font/otf", [](Bytes h) { return starts(h, std::string_view("OTTO\0", 5)); }},
    // office documents
    {"application/msword", [](Bytes h) { return starts(h, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); }},
    {"application/rtf", [](Bytes h) { return starts(h, "{\\rtf"); }},
    {"application/pdf", [](Bytes h) { return starts(h, "%PDF-"); }},
    // archives
    {"application/zip", [](Bytes h) { return starts(h, "PK\x03\x04") || starts(h, "PK\x05\x06"); }},
    {"application/gzip", [](Bytes h) { return starts(h, "\x1F\x8B\x08"); }},
    {"application/x-bzip2", [](Bytes h) { return starts(h, "BZh"); }},
    {"application/x-xz", [](Bytes h) { return starts(h, std::string_view("\xFD" "7zXZ\0", 6)); }},
    {"application/x-7z-compressed", [](Bytes h) { return starts(h, "7z\xBC\xAF\x27\x1C"); }},
    {"application/vnd.rar", [](Bytes h) { return starts(h, "Rar!\x1A\x07"); }},
    {"application/zstd", [](Bytes h) { return starts(h, "\x28\xB5\x2F\xFD"); }},
    // text
    {"text/html", html_start},
    {"text/xml", [](Bytes h) { return starts(h, "<?xml"); }},
    {"text/x-shellscript", [](Bytes h) { return starts(h, "#!"); }},
}};

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array<ExtensionType, 16> kExtensions{{
    {"css", "text/css"},         {"less", "text/css"},
    {"sass", "text/css"},        {"styl", "text/css"},
    {"csv", "text/csv"},         {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},   {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},        {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},  {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
}};

}  // namespace

std::optional<std::string_view> content_type_from_signature(std::span<const std::uint8_t> head) {
    // Order decides where signatures overlap: EPUB stands before ZIP, as both begin with
    // "PK\x03\x04", and WebM before Matroska, which share their first four bytes. The more general
    // entry moved up would hide the special one.
    for (const auto& signature : kSignatures) {
        if (signature.matches(head)) return signature.type;
    }
    return std::nullopt;
}

std::string_view content_type_from_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // Without a dot the whole path is compared, so a path "css" counts as an extension. The
    // compare is exact: "JS" is not "js" and ends up as text/html.
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (const auto& [known, type] : kExtensions) {
        if (known == extension) return type;
    }
    return "text/html";
}

std::string_view content_type_of(std::span<const std::uint8_t> head, std::string_view path) {
    // SVG is XML text, which the signatures would report as text/xml when it opens with "<?xml",
    // so here the name decides. For other paths the bytes outrank the name: PNG data in "a.txt" is
    // image/png.
    if (!path.ends_with(".svg")) {
        if (auto type = content_type_from_signature(head)) return *type;
    }
    return content_type_from_extension(path);
}

}  // namespace webshell
