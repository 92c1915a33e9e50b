// Serves every asset of the embedded table once through the in-process origin and prints the
// decoded throughput beside a plain Brotli decode of the same streams, in the same run.
#include <brotli/decode.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "assets/embedded_assets.hpp"
#include "webshell/app_origin.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Reads a steady clock, which never steps back, so a change of the system time cannot distort a
// figure.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The least work a decoder can do: one call into a buffer of the known decoded size.
std::size_t plain_decode(std::span<const std::uint8_t> stream, std::vector<std::uint8_t>& out) {
    // Goes in as the room in `out` and comes back as the number of bytes written.
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS) {
        // A failed decode counts as zero bytes, while the caller still adds the time it took.
        return 0;
    }
    return size;
}

struct Figures {
    std::size_t bytes = 0;
    double seconds = 0;
    // Megabytes are millions of bytes: 50,000,000 bytes in 0.5 s give 100. An unfilled record
    // gives 0 instead of dividing by zero.
    [[nodiscard]] double megabytes_per_second() const { return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0; }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const auto table = quillorent::make_embedded_assets();
    const webshell::AppOrigin origin;
    const auto entries = table->iterate();
    std::size_t stored = 0;
    for (const auto& entry : entries) stored += entry.stream.size();
    std::printf("assets: %zu, stored: %.1f MB\n", entries.size(), static_cast<double>(stored) / 1e6);

    Figures best_served;
    Figures best_plain;
    for (int round = 0; round < rounds; ++round) {
        Figures served;
        // Decoded sizes in the order of `entries`; the plain decode below takes its buffer sizes
        // from here by index.
        std::vector<std::size_t> sizes;
        auto start = Clock::now();
        for (const auto& entry : entries) {
            const auto answer = webshell::serve_app_request(*table, origin, {"GET", "app://localhost" + std::string(entry.key), {}});
            served.bytes += answer.body.size();
            sizes.push_back(answer.body.size());
        }
        served.seconds = seconds_since(start);

        Figures plain;
        std::vector<std::uint8_t> buffer;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            buffer.resize(sizes[i]);
            // The clock starts after the resize, so that allocating and zero-filling the buffer
            // stay out of the plain figure.
            start = Clock::now();
            plain.bytes += plain_decode(entries[i].stream, buffer);
            plain.seconds += seconds_since(start);
        }
        // Round 0 is taken unconditionally: the initial record holds 0 seconds, which no measured
        // round could beat.
        if (round == 0 || served.seconds < best_served.seconds) best_served = served;
        if (round == 0 || plain.seconds < best_plain.seconds) best_plain = plain;
    }
    std::printf("decoded: %.1f MB (best of %d rounds)\n", static_cast<double>(best_served.bytes) / 1e6, rounds);
    std::printf("served through the in-process origin: %8.1f MB/s  (%.3f s)\n", best_served.megabytes_per_second(),
                best_served.seconds);
    std::printf("plain Brotli decode, preallocated:    %8.1f MB/s  (%.3f s)\n", best_plain.megabytes_per_second(),
                best_plain.seconds);
    return 0;
}
