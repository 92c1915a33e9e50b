// The build-time side of the embedded asset table: which files become which keys, how each
// is compressed, the script digest, and the generated C++ source that places the streams in
// the executable's read-only data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/result.hpp"

namespace quillorent::packing {

// One file to embed under its URL path.
struct InputFile {
    std::string key;              // "/videos/01/0101.mp4"
    std::filesystem::path source;  // the file on disk
};

// Every regular file below the given roots, keyed by its path relative to its root with a
// leading "/", sorted by key. Two roots that hold the same key are an error.
webshell::Result<std::vector<InputFile>> collect_inputs(std::span<const std::filesystem::path> roots);

// Brotli settings for one asset: text gains from the slowest quality, already compressed
// media barely do and take ten times as long.
struct Compression {
    int quality;
    int window_bits;
    bool text;

    bool operator==(const Compression&) const = default;
};
Compression compression_for(std::string_view key);

// One complete Brotli stream of `data`.
webshell::Result<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> data, Compression settings);

// "'sha256-" + standard Base64 of the SHA-256 digest + "'".
std::string sha256_hash_source(std::span<const std::uint8_t> data);

// Lower-case hex SHA-256 of `data` followed by `salt`; names cached streams.
std::string content_name(std::span<const std::uint8_t> data, std::string_view salt);

// A C++ string literal whose value is exactly `bytes`.
std::string cpp_string_literal(std::string_view bytes);

// One packed entry as the generated source references it.
struct PackedAsset {
    std::string key;
    std::filesystem::path stream_file;  // the compressed stream on disk, included by the assembler
    std::uint64_t stream_size;
};

// The generated source: the streams in .rodata through .incbin, the table of StoredAsset
// in key order and the script digest.
std::string table_source(std::span<const PackedAsset> assets, std::string_view script_digest);

}  // namespace quillorent::packing
