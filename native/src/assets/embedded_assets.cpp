/*
 * Finds an asset by its key in a sorted table of Brotli streams and decodes it into memory.
 * AssetTable::get() runs a binary search and hands the stream to decode_brotli(), so each call
 * decodes anew and nothing is cached. make_embedded_assets() joins the generated table with the
 * script digest reported for every HTML key.
 */
#include "assets/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "assets/embedded_table.hpp"

namespace quillorent {
namespace {

// The most input offered, and the most output taken, in one decoder call.
constexpr std::size_t kStep = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stream) {
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    std::vector<std::uint8_t> decoded;
    decoded.reserve(stream.size());
    std::array<std::uint8_t, kStep> piece{};
    std::size_t offset = 0;
    for (;;) {
        std::size_t available_in = std::min(kStep, stream.size() - offset);
        const std::uint8_t* next_in = stream.data() + offset;
        std::size_t available_out = piece.size();
        std::uint8_t* next_out = piece.data();
        const auto status = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                          &next_out, nullptr);
        // The decoder may stop with input left over when the output piece is full; the next pass
        // goes on from here.
        offset = static_cast<std::size_t>(next_in - stream.data());
        decoded.insert(decoded.end(), piece.data(), next_out);
        switch (status) {
            case BROTLI_DECODER_RESULT_SUCCESS: return decoded;  // bytes after the stream's end are not read
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // Without this test a truncated stream would loop forever on empty input.
                if (offset == stream.size()) return std::nullopt;  // ended before its last meta-block
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
            case BROTLI_DECODER_RESULT_ERROR: return std::nullopt;
        }
    }
}

AssetTable::AssetTable(std::span<const webshell::StoredAsset> entries,
                       std::span<const webshell::CspHash> html_digests)
    : entries_(entries), html_digests_(html_digests) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    // The search yields the first key that is not smaller, hence the comparison below: looking for
    // "/b" among "/a" and "/c" stops at "/c".
    const auto found = std::ranges::lower_bound(entries_, key, {}, &webshell::StoredAsset::key);
    if (found == entries_.end() || found->key != key) return std::nullopt;
    return decode_brotli(found->stream);
}

std::vector<webshell::CspHash> AssetTable::policy_digests(std::string_view) const {
    // Only the digests shared by every HTML asset: no document has its own.
    return {html_digests_.begin(), html_digests_.end()};
}

std::unique_ptr<webshell::Assets> make_embedded_assets() {
    // Static because the table keeps only a span of it.
    static const std::array kHtmlDigests{
        webshell::CspHash{webshell::CspHash::Kind::Script, generated::kScriptDigest}};
    return std::make_unique<AssetTable>(generated::kEmbeddedAssets, kHtmlDigests);
}

}  // namespace quillorent
