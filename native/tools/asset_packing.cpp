#include "asset_packing.hpp"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <sstream>

namespace quillorent::packing {
namespace {

namespace fs = std::filesystem;
using webshell::make_error;
using webshell::Result;

std::string key_of(const fs::path& relative) {
    std::string key;
    for (const auto& part : relative) key += "/" + part.string();
    return key;
}

Result<void> collect_root(const fs::path& root, std::map<std::string, fs::path>& found) {
    std::error_code error;
    if (!fs::is_directory(root, error)) return make_error("input folder " + root.string() + " does not exist");
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::string key = key_of(it->path().lexically_relative(root));
        const auto [place, added] = found.emplace(key, it->path());
        if (!added) {
            return make_error("two inputs for " + key + ": " + place->second.string() + " and " + it->path().string());
        }
    }
    if (error) return make_error("reading " + root.string() + ": " + error.message());
    return {};
}

struct ChecksumDeleter {
    void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};
using Checksum = std::unique_ptr<GChecksum, ChecksumDeleter>;

Checksum sha256_of(std::span<const std::uint8_t> data, std::string_view salt = {}) {
    Checksum checksum(g_checksum_new(G_CHECKSUM_SHA256));
    constexpr std::size_t kPiece = std::size_t{1} << 30;  // g_checksum_update takes a signed length
    for (std::size_t done = 0; done < data.size(); done += kPiece) {
        const std::size_t piece = std::min(kPiece, data.size() - done);
        g_checksum_update(checksum.get(), data.data() + done, static_cast<gssize>(piece));
    }
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(salt.data()), static_cast<gssize>(salt.size()));
    return checksum;
}

bool has_text_extension(std::string_view key) {
    constexpr std::array<std::string_view, 11> kText{".html", ".js", ".mjs", ".css", ".json", ".svg",
                                                     ".txt", ".map", ".xml", ".csv", ".webmanifest"};
    return std::ranges::any_of(kText, [key](std::string_view extension) { return key.ends_with(extension); });
}

// Printable ASCII stays as it is; everything else becomes a three-digit octal escape, which
// unlike a hex escape cannot swallow the characters after it.
void append_literal_char(std::string& out, unsigned char c) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
        out += static_cast<char>(c);
        return;
    }
    constexpr std::string_view kDigits = "01234567";
    out += '\\';
    out += kDigits[(c >> 6) & 7];
    out += kDigits[(c >> 3) & 7];
    out += kDigits[c & 7];
}

std::string symbol_name(std::size_t index) { return "quill_asset_" + std::to_string(index); }

std::string assembler_block(std::span<const PackedAsset> assets) {
    std::ostringstream out;
    out << "asm(R\"QUILL_ASM(\n  .pushsection .rodata.quill_assets,\"a\",@progbits\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const std::string symbol = symbol_name(i);
        out << "  .globl " << symbol << "\n  .hidden " << symbol << "\n  .type " << symbol << ", @object\n"
            << symbol << ":\n  .incbin \"" << assets[i].stream_file.string() << "\"\n  .size " << symbol
            << ", " << assets[i].stream_size << "\n";
    }
    out << "  .popsection\n)QUILL_ASM\");\n";
    return out.str();
}

}  // namespace

Result<std::vector<InputFile>> collect_inputs(std::span<const fs::path> roots) {
    std::map<std::string, fs::path> found;
    for (const auto& root : roots) {
        if (auto collected = collect_root(root, found); !collected) return collected.error();
    }
    std::vector<InputFile> inputs;
    inputs.reserve(found.size());
    for (auto& [key, source] : found) inputs.push_back({key, std::move(source)});
    return inputs;
}

Compression compression_for(std::string_view key) {
    constexpr int kWindowBits = 22;
    if (has_text_extension(key)) return {BROTLI_MAX_QUALITY, kWindowBits, true};
    return {9, kWindowBits, false};
}

Result<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> data, Compression settings) {
    std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(data.size()));
    std::size_t size = stream.size();
    const auto mode = settings.text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
    if (stream.empty() ||
        !BrotliEncoderCompress(settings.quality, settings.window_bits, mode, data.size(), data.data(), &size,
                               stream.data())) {
        return make_error("the Brotli encoder failed on " + std::to_string(data.size()) + " bytes");
    }
    stream.resize(size);
    return stream;
}

std::string sha256_hash_source(std::span<const std::uint8_t> data) {
    const Checksum checksum = sha256_of(data);
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &length);
    gchar* base64 = g_base64_encode(digest.data(), length);
    std::string source = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    return source;
}

std::string content_name(std::span<const std::uint8_t> data, std::string_view salt) {
    return g_checksum_get_string(sha256_of(data, salt).get());
}

std::string cpp_string_literal(std::string_view bytes) {
    std::string literal = "\"";
    for (const char c : bytes) append_literal_char(literal, static_cast<unsigned char>(c));
    return literal + "\"";
}

std::string table_source(std::span<const PackedAsset> assets, std::string_view script_digest) {
    std::ostringstream out;
    out << "// Generated by asset_packer when the program is built; do not edit.\n"
        << "#include <array>\n#include <cstdint>\n\n#include \"assets/embedded_table.hpp\"\n\n"
        << assembler_block(assets) << "\nextern \"C\" {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "[[gnu::visibility(\"hidden\")]] extern const std::uint8_t " << symbol_name(i) << "["
            << std::max<std::uint64_t>(assets[i].stream_size, 1) << "];\n";
    }
    out << "}\n\nnamespace quillorent::generated {\nnamespace {\n"
        << "constinit const std::array<webshell::StoredAsset, " << assets.size() << "> kTable{{\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "    {" << cpp_string_literal(assets[i].key) << ", {" << symbol_name(i) << ", "
            << assets[i].stream_size << "}},\n";
    }
    out << "}};\n}  // namespace\n\n"
        << "constinit const std::span<const webshell::StoredAsset> kEmbeddedAssets{kTable};\n"
        << "constinit const std::string_view kScriptDigest = " << cpp_string_literal(script_digest) << ";\n"
        << "}  // namespace quillorent::generated\n";
    return out.str();
}

}  // namespace quillorent::packing
