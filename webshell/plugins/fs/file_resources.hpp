// What the file-system plugin hands to a page by id: open files and line readers. Each is used
// by one task at a time (the plugin runs its operations in order), so neither locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/file_ops.hpp"
#include "webshell/resources.hpp"

namespace webshell::plugins::files {

// A file opened by open or create; closing the resource closes the file.
struct OpenedFile final : Resource {
    static constexpr std::string_view kKind = "file";

    OpenedFile(UniqueFd opened, std::string opened_path, const OpenMode& mode)
        : file(std::move(opened)), path(std::move(opened_path)), readable(mode.readable), writable(mode.writable) {}
    [[nodiscard]] std::string_view kind() const override { return kKind; }

    UniqueFd file;
    std::string path;  // as the page named it, for messages
    bool readable = false;
    bool writable = false;
};

// A text file read line by line. Lines end at "\n"; a "\r" before it is dropped, and the last
// line needs no line end. The file is closed once its end is reached.
class LineReader final : public Resource {
public:
    static constexpr std::string_view kKind = "lines";

    LineReader(UniqueFd file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}
    [[nodiscard]] std::string_view kind() const override { return kKind; }

    // The next line, or nothing after the last. A line over kMaxTransferBytes or one that is
    // not UTF-8 text is an error naming its number.
    Result<std::optional<std::string>> next();

private:
    // Reads more of the file behind what is buffered; at its end, marks it ended.
    Result<void> fill();
    Result<std::optional<std::string>> take_line(std::size_t end, std::size_t next_start);

    UniqueFd file_;
    std::string path_;
    std::string buffer_;
    std::size_t start_ = 0;    // where the next line begins in buffer_
    std::size_t scanned_ = 0;  // how far buffer_ is known to hold no line end
    bool ended_ = false;
    std::uint64_t line_number_ = 0;
};

}  // namespace webshell::plugins::files
