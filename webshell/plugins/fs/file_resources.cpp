/*
 * Serves a text file one line per call. `next` searches the buffer for a line end, has `fill`
 * append another piece while there is none, and has `take_line` cut the line out. They share
 * `buffer_` and its offsets, where `start_` never passes `scanned_`.
 */
#include "fs/file_resources.hpp"

#include <unistd.h>

#include <cerrno>
#include <span>

namespace webshell::plugins::files {
namespace {

constexpr std::size_t kReadPiece = std::size_t{64} << 10;

}  // namespace

Result<std::optional<std::string>> LineReader::next() {
    while (true) {
        const auto end = buffer_.find('\n', scanned_);
        if (end != std::string::npos) return take_line(end, end + 1);
        // After a refill the search resumes at the new bytes, so a long line is not rescanned.
        scanned_ = buffer_.size();
        if (ended_) {
            if (start_ == buffer_.size()) return std::optional<std::string>{};
            return take_line(buffer_.size(), buffer_.size());
        }
        if (buffer_.size() - start_ > kMaxTransferBytes) {
            return make_error("line " + std::to_string(line_number_ + 1) + " of `" + path_ + "` is longer than " +
                              std::to_string(kMaxTransferBytes) + " bytes");
        }
        if (auto filled = fill(); !filled) return filled.error();
    }
}

Result<void> LineReader::fill() {
    // Drops lines already handed out; both offsets must shift by the same amount.
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kReadPiece);
    ssize_t count = 0;
    do {
        count = ::read(file_.get(), buffer_.data() + had, kReadPiece);
    } while (count < 0 && errno == EINTR);
    // Saved before later calls can change errno.
    const int failure = errno;
    buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    if (count < 0) return make_error("cannot read `" + path_ + "`: " + system_error_text(failure));
    if (count == 0) {
        ended_ = true;
        file_ = UniqueFd();
    }
    return {};
}

// For "ab\r\ncd" the first call gets end 3 and next_start 4 and yields "ab"; the unterminated "cd"
// gets 6 for both.
Result<std::optional<std::string>> LineReader::take_line(std::size_t end, std::size_t next_start) {
    std::size_t length = end - start_;
    if (length > 0 && buffer_[start_ + length - 1] == '\r') --length;
    std::string line = buffer_.substr(start_, length);
    // Advanced before the UTF-8 check, so after that error `next` continues with the following
    // line.
    start_ = next_start;
    scanned_ = next_start;
    ++line_number_;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    if (!is_utf8_text(bytes)) {
        return make_error("line " + std::to_string(line_number_) + " of `" + path_ + "` is not UTF-8 text");
    }
    return std::optional<std::string>(std::move(line));
}

}  // namespace webshell::plugins::files
