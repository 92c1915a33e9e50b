/*
 * Answers requests for files on disk, limited to the folders that scope patterns name.
 * serve_local_file decodes the path, open_in_scope tests and opens it, and a Range header, if
 * there is one, decides between one range, several ranges and a refusal. An answer holds no file
 * data: its body is a list of texts and file spans, which BodyReader reads piece by piece through
 * the shared OpenFile. The size taken at opening serves for the lengths and ranges of that answer.
 * LoopbackGate stands apart: it checks host and token and returns the path behind them.
 */
#include "webshell/local_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include "core/url_text.hpp"
#include "webshell/content_type.hpp"

namespace webshell {
namespace {

namespace fs = std::filesystem;

// More ranges than this in one request are not worth answering one by one.
constexpr std::size_t kMaxRanges = 100;

std::string system_error_text(int number) { return std::strerror(number); }

// ---- scope -----------------------------------------------------------------------------

// What a pattern names: a folder below a base directory, or an absolute folder.
struct PatternFolder {
    std::optional<BaseDirectory> base;
    fs::path path;  // below `base`, or absolute without one
};

Result<PatternFolder> parse_pattern(std::string_view pattern) {
    constexpr std::string_view kAnyDepth = "/**";
    if (!pattern.ends_with(kAnyDepth)) return make_error("unsupported scope pattern " + std::string(pattern));
    std::string_view folder = pattern.substr(0, pattern.size() - kAnyDepth.size());
    if (!folder.starts_with('$')) {
        if (!fs::path(folder).is_absolute()) return make_error("scope pattern is not absolute: " + std::string(pattern));
        return PatternFolder{std::nullopt, fs::path(folder)};
    }
    const std::size_t slash = std::min(folder.find('/'), folder.size());
    const auto base = base_directory_from_variable(folder.substr(1, slash - 1));
    if (!base) return make_error("unknown variable in scope pattern " + std::string(pattern));
    return PatternFolder{base, fs::path(folder.substr(std::min(slash + 1, folder.size())))};
}

// The folder on this system; an error when its base directory is unknown here.
Result<fs::path> pattern_root(const PatternFolder& folder, const BaseDirectoryEnvironment& environment) {
    if (!folder.base) return folder.path;
    auto base = resolve_base_directory(*folder.base, environment);
    if (!base) return base.error();
    return *base / folder.path;
}

// A root in the form that canonical file paths take: symbolic links of its existing part
// resolved.
fs::path comparable_root(const fs::path& root) {
    // weakly_canonical accepts a folder that does not exist yet, so a scope may name one; on an
    // error the root is only tidied as text. Existing files are tested with their links resolved,
    // and a root that kept its links would not match them.
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(root, error);
    return (error ? root.lexically_normal() : resolved).lexically_normal();
}

// Compares whole path elements, so "/data" covers "/data/a" but not "/database/a". The final test
// asks for at least one more element: the root is not below itself, with or without a trailing
// "/".
bool is_below(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break;  // a root written with a trailing "/"
        if (p == path.end() || *p != *r) return false;
    }
    return p != path.end() && !p->empty();
}

// ---- answers ---------------------------------------------------------------------------

struct Answer {
    std::string_view allow_origin;

    LocalFileResponse status_only(int status) const {
        return {status, {{"Access-Control-Allow-Origin", std::string(allow_origin)}}, {}};
    }

    LocalFileResponse error_text(const std::string& text) const {
        return {500,
                {{"Content-Type", "text/plain"},
                 {"Content-Length", std::to_string(text.size())},
                 {"Access-Control-Allow-Origin", std::string(allow_origin)}},
                {text}};
    }
};

void add_range_headers(LocalFileResponse& response) {
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.headers.emplace_back("Access-Control-Expose-Headers", "content-range");
}

// ---- ranges ----------------------------------------------------------------------------

struct ByteRange {
    std::uint64_t first;
    std::uint64_t last;  // inclusive
};

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> parse_number(std::string_view digits) {
    std::uint64_t value = 0;
    if (digits.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// One "first-last", "first-" or "-suffix" against a file of `size` bytes: a range, nothing
// when it cannot be satisfied, an error when it does not parse.
Result<std::optional<ByteRange>> resolve_range(std::string_view spec, std::uint64_t size) {
    spec = trim(spec);
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return make_error("no '-' in range");
    const std::string_view first_text = spec.substr(0, dash);
    const std::string_view last_text = spec.substr(dash + 1);
    if (first_text.empty()) {
        const auto suffix = parse_number(last_text);
        if (!suffix) return make_error("bad suffix range");
        // A suffix of 0 bytes, or any suffix of an empty file, covers no byte; this test also
        // keeps size - 1 from wrapping around.
        if (*suffix == 0 || size == 0) return std::optional<ByteRange>{};
        // A suffix longer than the file means the whole file: "-500" of 200 bytes gives 0 to 199,
        // while "-50" gives 150 to 199.
        return std::optional<ByteRange>{ByteRange{size - std::min(*suffix, size), size - 1}};
    }
    const auto first = parse_number(first_text);
    // An open end becomes the largest number and is cut to size - 1 below: "100-" of 200 bytes
    // gives 100 to 199.
    const auto last = last_text.empty() ? std::optional<std::uint64_t>{UINT64_MAX} : parse_number(last_text);
    // A reversed range such as "9-5" spoils the whole header, while one that starts past the end
    // is only left out.
    if (!first || !last || *last < *first) return make_error("bad range");
    if (*first >= size) return std::optional<ByteRange>{};
    return std::optional<ByteRange>{ByteRange{*first, std::min(*last, size - 1)}};
}

// Sorts ranges by their first byte and merges those that overlap or touch, so that an
// answer never carries a byte of the file twice and is never longer than the file.
std::vector<ByteRange> merged(std::vector<ByteRange> ranges) {
    // After sorting, a range can only join the last one in the result: 0-9, 5-14 and 15-19 become
    // 0-19.
    std::ranges::sort(ranges, {}, &ByteRange::first);
    std::vector<ByteRange> result;
    for (const ByteRange range : ranges) {
        // The + 1 makes ranges that touch count as one. It cannot overflow, because resolve_range
        // caps `last` at size - 1.
        if (!result.empty() && range.first <= result.back().last + 1) {
            result.back().last = std::max(result.back().last, range.last);
        } else {
            result.push_back(range);
        }
    }
    return result;
}

// The satisfiable ranges of a Range header, merged; an error when it cannot be used at all.
Result<std::vector<ByteRange>> parse_ranges(std::string_view header, std::uint64_t size) {
    header = trim(header);
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() < kUnit.size() || g_ascii_strncasecmp(header.data(), kUnit.data(), kUnit.size()) != 0) {
        return make_error("not a byte range");
    }
    header.remove_prefix(kUnit.size());
    std::vector<ByteRange> satisfiable;
    std::size_t count = 0;
    while (true) {
        const std::size_t comma = std::min(header.find(','), header.size());
        // Counts ranges before they are parsed, including those later left out, so an overlong
        // list ends early.
        if (++count > kMaxRanges) return make_error("too many ranges");
        auto range = resolve_range(header.substr(0, comma), size);
        if (!range) return range.error();
        if (*range) satisfiable.push_back(**range);
        if (comma == header.size()) break;
        header.remove_prefix(comma + 1);
    }
    return merged(std::move(satisfiable));
}

std::string content_range(ByteRange range, std::uint64_t size) {
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size);
}

std::uint64_t length_of(ByteRange range) { return range.last - range.first + 1; }

// The file is not searched for the boundary; 32 random hex digits make a clash with its content
// practically impossible.
std::string random_boundary() {
    std::random_device source;
    std::string boundary;
    constexpr std::string_view kHex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) boundary += kHex[source() % 16];
    return boundary;
}

// ---- the file --------------------------------------------------------------------------

struct Opened {
    std::shared_ptr<const OpenFile> file;
    std::string type;
};

// Scope test, open and content type: the file to serve, or the answer that refuses it.
std::variant<Opened, LocalFileResponse> open_in_scope(const LocalFileScope& scope, const Answer& answer,
                                                      const std::string& path) {
    const auto refuse = [&] {
        g_warning("asset protocol not configured to allow the path: %s", path.c_str());
        return answer.status_only(403);
    };
    // A relative path would be resolved against the working directory, which is no scope's.
    if (!fs::path(path).is_absolute()) return refuse();
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    if (error) {  // a file that does not exist is judged by the path as given
        // Only a path inside the scope gets the system's reason; others get the same 403 as an
        // existing file outside.
        if (!scope.allows(fs::path(path).lexically_normal())) return refuse();
        return answer.error_text(error.message());
    }
    // Tested with links resolved: a link inside the scope that leads out of it is refused.
    if (!scope.allows(canonical)) return refuse();

    auto file = OpenFile::open(canonical);
    if (!file) return answer.error_text(file.error().message);
    // An empty file gives an empty head; read_at then has nothing to do and the type comes from
    // the name.
    std::vector<std::uint8_t> head(std::min<std::uint64_t>((*file)->size(), kContentSniffSize));
    if (auto read = (*file)->read_at(0, head); !read) return answer.error_text(read.error().message);
    // The name passed on is the one requested, not the target of a link, so the requested
    // extension counts.
    return Opened{*file, std::string(content_type_of(head, path))};
}

LocalFileResponse whole_file(const Answer& answer, const Opened& opened) {
    const std::uint64_t size = opened.file->size();
    return {200,
            {{"Content-Type", opened.type},
             {"Content-Length", std::to_string(size)},
             {"Access-Control-Allow-Origin", std::string(answer.allow_origin)}},
            {FileSpan{opened.file, 0, size}}};
}

LocalFileResponse unsatisfiable(std::uint64_t size) {
    LocalFileResponse response{416, {{"Content-Range", "bytes */" + std::to_string(size)}}, {}};
    add_range_headers(response);
    return response;
}

// The whole requested range, however long: this web view takes the end of a 206 body as
// the end of the file, so a shortened answer would stop playback after a seek.
LocalFileResponse single_range(const Answer& answer, const Opened& opened, ByteRange range) {
    LocalFileResponse response{206,
                               {{"Content-Type", opened.type},
                                {"Content-Range", content_range(range, opened.file->size())},
                                {"Content-Length", std::to_string(length_of(range))},
                                {"Access-Control-Allow-Origin", std::string(answer.allow_origin)}},
                               {FileSpan{opened.file, range.first, length_of(range)}}};
    add_range_headers(response);
    return response;
}

LocalFileResponse several_ranges(const Answer& answer, const Opened& opened, std::span<const ByteRange> ranges) {
    const std::string boundary = random_boundary();
    LocalFileResponse response{206, {}, {}};
    for (const ByteRange range : ranges) {
        // The first delimiter has no line break before it. The later ones need one, which belongs
        // to the delimiter and not to the file bytes before it.
        response.body.emplace_back((response.body.empty() ? "--" : "\r\n--") + boundary +
                                   "\r\nContent-Type: " + opened.type + "\r\nContent-Range: " +
                                   content_range(range, opened.file->size()) + "\r\n\r\n");
        response.body.emplace_back(FileSpan{opened.file, range.first, length_of(range)});
    }
    response.body.emplace_back("\r\n--" + boundary + "--\r\n");
    // Set once the body is complete, because the length counts delimiters and part headers as well
    // as file bytes.
    response.headers = {{"Content-Type", "multipart/byteranges; boundary=" + boundary},
                        {"Content-Length", std::to_string(response.body_length())},
                        {"Access-Control-Allow-Origin", std::string(answer.allow_origin)}};
    add_range_headers(response);
    return response;
}

LocalFileResponse ranged(const Answer& answer, const Opened& opened, std::string_view header) {
    const auto ranges = parse_ranges(header, opened.file->size());
    // A header that does not parse is answered like one without a satisfiable range.
    if (!ranges || ranges->empty()) return unsatisfiable(opened.file->size());
    // Counted after merging: "bytes=0-9,10-19" on a longer file is answered as the one range 0-19,
    // without multipart.
    if (ranges->size() == 1) return single_range(answer, opened, ranges->front());
    return several_ranges(answer, opened, *ranges);
}

}  // namespace

// ---- LocalFileScope --------------------------------------------------------------------

Result<ResolvedScope> LocalFileScope::resolve(std::span<const std::string> patterns,
                                              const BaseDirectoryEnvironment& environment) {
    std::vector<fs::path> roots;
    std::vector<Error> left_out;
    for (const auto& pattern : patterns) {
        auto folder = parse_pattern(pattern);
        // A malformed pattern or an unknown variable fails the whole call, while a base directory
        // that cannot be resolved costs only its own pattern, which is then reported in left_out.
        if (!folder) return folder.error();
        auto root = pattern_root(*folder, environment);
        if (root) {
            roots.push_back(std::move(*root));
        } else {
            left_out.push_back(root.error().with_context("scope pattern " + pattern + " left out"));
        }
    }
    return ResolvedScope{LocalFileScope(std::move(roots)), std::move(left_out)};
}

// Roots are resolved once, here, so a link changed later is not noticed. With no roots, allows
// refuses every path.
LocalFileScope::LocalFileScope(std::vector<fs::path> roots) {
    for (const auto& root : roots) roots_.push_back(comparable_root(root));
}

bool LocalFileScope::allows(const fs::path& path) const {
    return path.is_absolute() &&
           std::ranges::any_of(roots_, [&](const fs::path& root) { return is_below(path, root); });
}

// ---- OpenFile --------------------------------------------------------------------------

Result<std::shared_ptr<const OpenFile>> OpenFile::open(const fs::path& path) {
    // O_NOFOLLOW makes the open fail if the last element has become a link since the caller
    // resolved the path. O_NONBLOCK keeps it from waiting for a writer when the path is a FIFO,
    // which the S_ISREG test then turns away. O_CLOEXEC keeps the descriptor out of programs
    // started later.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) return make_error(system_error_text(errno));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int number = S_ISDIR(status.st_mode) ? EISDIR : errno != 0 ? errno : EINVAL;
        ::close(descriptor);
        return make_error(system_error_text(number));
    }
    // From here the OpenFile owns the descriptor and its destructor closes it; the failure above
    // has to close it by hand.
    return std::shared_ptr<const OpenFile>(new OpenFile(descriptor, static_cast<std::uint64_t>(status.st_size)));
}

OpenFile::~OpenFile() { ::close(descriptor_); }

// Fills the whole span or fails. pread may return fewer bytes than asked, hence the loop, and it
// leaves the file position alone, so several spans can share one descriptor. A count of 0 means
// the file ended before the span was full, as when it has shrunk since it was opened.
Result<void> OpenFile::read_at(std::uint64_t offset, std::span<std::uint8_t> into) const {
    while (!into.empty()) {
        const ssize_t count = ::pread(descriptor_, into.data(), into.size(), static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return make_error(system_error_text(errno));
        if (count == 0) return make_error("the file ended early");
        into = into.subspan(static_cast<std::size_t>(count));
        offset += static_cast<std::uint64_t>(count);
    }
    return {};
}

// ---- bodies ----------------------------------------------------------------------------

std::uint64_t LocalFileResponse::body_length() const {
    std::uint64_t length = 0;
    for (const auto& part : body) {
        length += std::holds_alternative<std::string>(part) ? std::get<std::string>(part).size()
                                                            : std::get<FileSpan>(part).length;
    }
    return length;
}

// max_piece must be above 0: with 0, next would return empty pieces of a file part without ever
// moving on.
BodyReader::BodyReader(std::vector<BodyPart> body, std::size_t max_piece)
    : body_(std::move(body)), max_piece_(max_piece) {}

// Each call gives the next piece: a text part whole, whatever its size, a file part in pieces of
// at most max_piece_. With 4, a span of 10 bytes comes as 4, 4 and 2. Nothing means the body is
// done. A read error does not move the position, so a further call tries the same piece again.
std::optional<Result<std::vector<std::uint8_t>>> BodyReader::next() {
    for (; part_ < body_.size(); ++part_, done_in_part_ = 0) {
        if (const auto* text = std::get_if<std::string>(&body_[part_])) {
            if (text->empty()) continue;
            ++part_;
            return Result<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(text->begin(), text->end()));
        }
        const auto& span = std::get<FileSpan>(body_[part_]);
        // A finished file part is left only on the following call, through the loop's step, which
        // also resets done_in_part_ for the next part.
        if (done_in_part_ == span.length) continue;
        std::vector<std::uint8_t> piece(std::min<std::uint64_t>(max_piece_, span.length - done_in_part_));
        if (auto read = span.file->read_at(span.offset + done_in_part_, piece); !read) {
            return Result<std::vector<std::uint8_t>>(read.error());
        }
        done_in_part_ += piece.size();
        return Result<std::vector<std::uint8_t>>(std::move(piece));
    }
    return std::nullopt;
}

// Splits at both kinds of slash and looks for a segment that is exactly "..": "a/../b" matches,
// "a..b" does not.
bool has_parent_segment(std::string_view path) {
    while (!path.empty()) {
        const std::size_t end = std::min(path.find_first_of("/\\"), path.size());
        if (path.substr(0, end) == "..") return true;
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return false;
}

// ---- gate ------------------------------------------------------------------------------

std::optional<std::string_view> LoopbackGate::admit(std::string_view host_header, std::string_view path) const {
    // A path made of "/", the token and "/asset/x" yields "/x", a view into the path passed in.
    constexpr std::string_view kProtocol = "/asset";
    const auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        unsigned char difference = 0;  // in constant time: the token is a secret
        for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
        return difference == 0;
    };
    // An empty token would equal the start of any path, so it admits nothing.
    if (token.empty() || host_header != host || !path.starts_with('/')) return std::nullopt;
    path.remove_prefix(1);
    if (path.size() < token.size() || !same(path.substr(0, token.size()), token)) return std::nullopt;
    path.remove_prefix(token.size());
    if (!path.starts_with(kProtocol)) return std::nullopt;
    path.remove_prefix(kProtocol.size());
    // The protocol name must end here: "/assets/x" leaves "s/x" and is refused.
    if (!path.starts_with('/')) return std::nullopt;
    return path;
}

// ---- serving ---------------------------------------------------------------------------

LocalFileResponse serve_local_file(const LocalFileScope& scope, std::string_view allow_origin,
                                   std::string_view url_path, const Headers& request_headers) {
    const Answer answer{allow_origin};
    // The first "/" of the URL path is cut off before decoding, so what is left must itself be an
    // absolute path; open_in_scope refuses any other.
    const std::string path = decode_url_text(url_path.empty() ? url_path : url_path.substr(1));
    // Tested after decoding, on the text that is used to open the file. A NUL would end the path
    // early for system calls, while the part behind it would still count in the content type.
    if (has_parent_segment(path) || path.find('\0') != std::string::npos) {
        g_warning("asset protocol: the path is not valid: %s", path.c_str());
        return answer.status_only(403);
    }
    auto opened = open_in_scope(scope, answer, path);
    if (auto* refused = std::get_if<LocalFileResponse>(&opened)) return std::move(*refused);
    const auto& file = std::get<Opened>(opened);

    const auto range = find_header(request_headers, "Range");
    if (!range) return whole_file(answer, file);
    return ranged(answer, file, *range);
}

}  // namespace webshell
