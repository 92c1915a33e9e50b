// Packs the front end's build output and the generated media into the embedded asset table.
//
//   asset_packer --output FILE.cpp --cache DIR --script KEY INPUT_DIR...
//
// Each file becomes one Brotli stream under its URL path. Streams are cached in DIR under the
// SHA-256 of their content and settings, so an unchanged file is never compressed again, and
// FILE.cpp is rewritten only when its text changes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "asset_packing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillorent::packing;
using webshell::make_error;
using webshell::Result;

// The parsed command line. parse_options refuses a result with any of the four left empty, so the
// steps after it don't check again.
struct Options {
    fs::path output;
    fs::path cache;
    // Compared with InputFile::key for exact equality, so it must be written as the key and not as
    // a path on disk.
    std::string script_key;
    std::vector<fs::path> inputs;
};

// Walks the arguments once. An option takes the next argument whatever it looks like, a repeated
// option keeps its last value, and anything not starting with "--" is an input directory. A known
// option in last place has no value, so it falls through to the "--" branch and is reported there.
Result<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--output" && has_value) options.output = argv[++i];
        else if (arg == "--cache" && has_value) options.cache = argv[++i];
        else if (arg == "--script" && has_value) options.script_key = argv[++i];
        else if (arg.starts_with("--")) return make_error("unknown or incomplete option " + std::string(arg));
        else options.inputs.emplace_back(arg);
    }
    if (options.output.empty() || options.cache.empty() || options.script_key.empty() || options.inputs.empty()) {
        return make_error("usage: asset_packer --output FILE --cache DIR --script KEY INPUT_DIR...");
    }
    return options;
}

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    // The size must be checked before the buffer is made, because a failed file_size returns the
    // largest uintmax_t value.
    if (error || !in) return make_error("cannot open " + path.string());
    std::vector<std::uint8_t> data(size);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
    // A file that shrank since it was measured ends the read early, which sets the fail bit and is
    // reported here. An empty file passes and gives an empty vector.
    if (!in) return make_error("cannot read " + path.string());
    return data;
}

// Writes beside the target and then renames over it, so a write that fails midway never leaves a
// partial file under the final name. pack_one depends on this, since it takes an existing stream
// file as complete.
Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> data) {
    const fs::path temporary = path.string() + ".tmp";
    {
        // The inner scope closes the stream, which flushes it, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out) return make_error("cannot write " + temporary.string());
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) return make_error("cannot rename " + temporary.string() + ": " + error.message());
    return {};
}

// The cached stream of one input, compressing it only when the cache lacks it.
Result<PackedAsset> pack_one(const InputFile& input, const fs::path& cache, std::atomic<int>& compressed) {
    auto data = read_file(input.source);
    if (!data) return data.error();
    const Compression settings = compression_for(input.key);
    // The settings go into the name so that changing them misses the old stream. Quality 11 and
    // window 22 for text give "q11w22t".
    const std::string salt = "q" + std::to_string(settings.quality) + "w" + std::to_string(settings.window_bits) +
                             (settings.text ? "t" : "g");
    const fs::path stream_file = cache / (content_name(*data, salt) + ".br");
    std::error_code error;
    // The size lookup doubles as the test for existence: an error counts as a cache miss and leads
    // to compression.
    if (const auto size = fs::file_size(stream_file, error); !error) return PackedAsset{input.key, stream_file, size};

    auto stream = compress(*data, settings);
    if (!stream) return stream.error().with_context(input.source.string());
    if (auto written = write_file(stream_file, *stream); !written) return written.error();
    ++compressed;
    return PackedAsset{input.key, stream_file, stream->size()};
}

// Packs every input on all cores, the largest first so that no big file starts last.
Result<std::vector<PackedAsset>> pack_all(const std::vector<InputFile>& inputs, const fs::path& cache,
                                          std::atomic<int>& compressed) {
    std::vector<std::size_t> order(inputs.size());
    std::vector<std::uintmax_t> sizes(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        order[i] = i;
        std::error_code ignored;
        // A failed lookup yields the largest value, so that input sorts first and pack_one then
        // reports the error.
        sizes[i] = fs::file_size(inputs[i].source, ignored);
    }
    // Sorts indices and leaves the inputs in place: sizes 10, 500 and 40 give the order 1, 2, 0.
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });

    std::vector<std::optional<Result<PackedAsset>>> results(inputs.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment gives each position to one worker only, so no two threads write the
        // same slot. Results are stored under the input's own index, which keeps the output order
        // independent of thread timing.
        for (std::size_t n; (n = next++) < order.size();) results[order[n]] = pack_one(inputs[order[n]], cache, compressed);
    };
    // hardware_concurrency may return 0 when the count is unknown; the clamp then still starts one
    // worker.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1U, 64U);
    {
        // The jthreads join at the end of this scope, so every slot is filled before the loop
        // below reads it.
        std::vector<std::jthread> threads;
        for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);
    }
    std::vector<PackedAsset> packed;
    for (auto& result : results) {
        // The first error in input order is returned. Streams finished by then stay in the cache
        // for the next run.
        if (!*result) return result->error();
        packed.push_back(std::move(result->value()));
    }
    return packed;
}

// Drops cached streams that no input uses any more.
void prune_cache(const fs::path& cache, const std::vector<PackedAsset>& packed) {
    std::set<fs::path> used;
    for (const auto& asset : packed) used.insert(asset.stream_file);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(cache, error)) {
        // Paths are compared as written, so pack_one must have been given the same cache path.
        // Other files in the directory go too, including leftover temporaries, so it must be used
        // for nothing else.
        if (!used.contains(entry.path())) fs::remove(entry.path(), error);
    }
}

// Hashes the bundle's source bytes, not its Brotli stream.
Result<std::string> script_digest(const std::vector<InputFile>& inputs, const std::string& script_key) {
    const auto found = std::ranges::find(inputs, script_key, &InputFile::key);
    if (found == inputs.end()) return make_error("the script bundle " + script_key + " is not among the inputs");
    auto data = read_file(found->source);
    if (!data) return data.error();
    return sha256_hash_source(*data);
}

Result<void> write_if_changed(const fs::path& path, const std::string& text) {
    // A missing or unreadable old file counts as changed. The projection is needed where char is
    // signed: byte 0xC3 would be -61 there and never equal 195.
    if (auto old = read_file(path); old && std::ranges::equal(*old, text, {}, {}, [](char c) {
                                          return static_cast<std::uint8_t>(c);
                                      })) {
        return {};
    }
    std::error_code error;
    // The error is passed over because write_file reports a directory that can't be written to.
    fs::create_directories(path.parent_path(), error);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return write_file(path, {bytes, text.size()});
}

// The digest comes before packing, so a wrong script key fails before anything is compressed.
// Pruning waits until every input is packed, so a failed run removes no streams.
Result<void> run(const Options& options) {
    const auto started = std::chrono::steady_clock::now();
    auto inputs = collect_inputs(options.inputs);
    if (!inputs) return inputs.error();
    auto digest = script_digest(*inputs, options.script_key);
    if (!digest) return digest.error();

    std::error_code error;
    fs::create_directories(options.cache, error);
    if (error) return make_error("cannot create " + options.cache.string() + ": " + error.message());
    // Makes the stream paths in the packed assets independent of the working directory.
    const fs::path cache = fs::absolute(options.cache);
    std::atomic<int> compressed{0};
    auto packed = pack_all(*inputs, cache, compressed);
    if (!packed) return packed.error();
    prune_cache(cache, *packed);
    if (auto written = write_if_changed(options.output, table_source(*packed, *digest)); !written) return written;

    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "asset_packer: " << packed->size() << " assets, " << compressed << " compressed anew, "
              << elapsed << " s\n";
    return {};
}

}  // namespace

// Exits with 2 for a bad command line and 1 when the packing itself fails.
int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::cerr << options.error().message << "\n";
        return 2;
    }
    if (auto result = run(*options); !result) {
        std::cerr << "asset_packer: " << result.error().message << "\n";
        return 1;
    }
    return 0;
}
