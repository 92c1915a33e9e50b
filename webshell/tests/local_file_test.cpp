/*
 * Serves files from a temporary tree through serve_local_file and checks status, headers and body
 * of the answers. The fixture resolves a scope from patterns, get() and get_raw() send URL paths
 * through it, and read_body() drains the streamed body. The large file holds known bytes only near
 * its two ends, so a slice read from there shows whether the offsets are right. Separate tests
 * cover how patterns become folders and which host and path the loopback gate admits.
 */
#include "webshell/local_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using webshell::BodyReader;
using webshell::LocalFileResponse;
using webshell::LocalFileScope;

constexpr std::uint64_t kBigSize = 100'000'000;
// The length is passed because the text holds NUL bytes. The literal is split after \x18, since
// the f of ftyp would otherwise be read as a further hex digit.
const std::string kMp4Head = std::string("\0\0\0\x18" "ftypmp42\0\0\0\0", 16);

// Works byte by byte and leaves only letters, digits and the listed marks as they are. A slash
// becomes %2F, so a whole absolute path turns into one URL segment.
std::string encode_component(std::string_view text) {
    std::string encoded;
    for (const char c : text) {
        // A negative char would be undefined input for isalnum and a wrong index into kHex below.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            constexpr std::string_view kHex = "0123456789ABCDEF";
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

std::string header(const LocalFileResponse& response, std::string_view name) {
    return std::string(webshell::find_header(response.headers, name).value_or("<none>"));
}

// Pulls pieces until next() returns nothing. A failed piece fails the test and ends the loop, and
// the bytes read so far are returned. largest_piece is only raised, so the caller starts it at
// zero.
std::string read_body(const LocalFileResponse& response, std::size_t* largest_piece = nullptr) {
    BodyReader reader(response.body);
    std::string body;
    while (auto piece = reader.next()) {
        EXPECT_TRUE(piece->ok());
        if (!piece->ok()) break;
        if (largest_piece) *largest_piece = std::max(*largest_piece, piece->value().size());
        body.append(piece->value().begin(), piece->value().end());
    }
    return body;
}

// The byte that the big file holds at `offset` where the test wrote one.
char marker_at(std::uint64_t offset) { return static_cast<char>('a' + offset % 26); }

// Each test gets a fresh tree whose name holds the process id, so parallel processes do not
// collide. Two folders are in scope, res and data/com.example.app; outside lies beside them and
// holds the text that must not be served.
class LocalFile : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("local_file_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "res/videos");
        fs::create_directories(root_ / "data/com.example.app");
        fs::create_directories(root_ / "outside");
        write(root_ / "outside/secret.txt", "secret");
        write(root_ / "data/com.example.app/note.txt", "note");
        write(root_ / "res/videos/small.dat", "0123456789");
        make_big_file(root_ / "res/videos/big.dat");

        webshell::BaseDirectoryEnvironment environment;
        // $RESOURCE resolves to the folder that holds the executable, here res. The executable
        // itself is not created.
        environment.executable = root_ / "res/app";
        environment.identifier = "com.example.app";
        // XDG_DATA_HOME joined with the identifier gives $APPLOCALDATA, here data/com.example.app.
        environment.variables = {{"HOME", (root_ / "home").string()}, {"XDG_DATA_HOME", (root_ / "data").string()}};
        const std::vector<std::string> patterns{"$APPLOCALDATA/**", "$RESOURCE/**"};
        auto scope = LocalFileScope::resolve(patterns, environment);
        // A fatal failure in SetUp keeps googletest from running the test body, so no test
        // dereferences an empty scope_.
        ASSERT_TRUE(scope.ok()) << scope.error().message;
        ASSERT_TRUE(scope->left_out.empty());
        scope_.emplace(std::move(scope->scope));
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }

    // A sparse file of 100,000,000 bytes: an MP4 file-type box, then markers near both ends.
    static void make_big_file(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the size without writing the middle, which reads as zeros; only 8192 bytes are
        // written.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kBigSize)), 0);
        std::string start = kMp4Head;
        // Each marker depends on its absolute offset, so a read shifted by one byte shows a wrong
        // letter. The first 16 bytes stay the MP4 head.
        for (std::uint64_t i = start.size(); i < 4096; ++i) start += marker_at(i);
        std::string end;
        for (std::uint64_t i = kBigSize - 4096; i < kBigSize; ++i) end += marker_at(i);
        ASSERT_EQ(::pwrite(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
        ASSERT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(kBigSize - 4096)),
                  static_cast<ssize_t>(end.size()));
        ::close(fd);
    }

    // Sends the path as one encoded component, while get_raw passes the URL path untouched for
    // tests that need odd or unescaped text.
    LocalFileResponse get(const fs::path& file, webshell::Headers headers = {}) const {
        return get_raw("/" + encode_component(file.string()), std::move(headers));
    }
    LocalFileResponse get_raw(const std::string& url_path, webshell::Headers headers = {}) const {
        return webshell::serve_local_file(*scope_, "app://localhost", url_path, headers);
    }

    fs::path root_;
    std::optional<LocalFileScope> scope_;
};

struct RangeCase {
    std::string range;  // empty: no Range header
    int status;
    std::string content_range;
    std::uint64_t length;
};

TEST_F(LocalFile, AnswersRangesOfALargeFile) {
    // Both ends count, so 0-1445 is 1446 bytes. A suffix counts from the end: -500 starts at
    // 100,000,000 - 500 = 99,999,500. An end past the file is cut to the last byte, while a start
    // past it gives 416. So do reversed ends, a zero suffix, malformed text, another unit and a
    // number too large for 64 bits.
    const std::vector<RangeCase> cases{
        {"", 200, "<none>", kBigSize},
        {"bytes=0-", 206, "bytes 0-99999999/100000000", kBigSize},
        {"bytes=99999000-", 206, "bytes 99999000-99999999/100000000", 1000},
        {"bytes=0-1445", 206, "bytes 0-1445/100000000", 1446},
        {"bytes=50000000-50000009", 206, "bytes 50000000-50000009/100000000", 10},
        {"bytes=-500", 206, "bytes 99999500-99999999/100000000", 500},
        {"bytes=99999999-200000000", 206, "bytes 99999999-99999999/100000000", 1},
        {" BYTES=0-0 ", 206, "bytes 0-0/100000000", 1},
        {"bytes=100000000-", 416, "bytes */100000000", 0},
        {"bytes=-0", 416, "bytes */100000000", 0},
        {"bytes=5-2", 416, "bytes */100000000", 0},
        {"bytes=abc", 416, "bytes */100000000", 0},
        {"bytes=0-1x", 416, "bytes */100000000", 0},
        {"bytes=", 416, "bytes */100000000", 0},
        {"items=0-1", 416, "bytes */100000000", 0},
        {"bytes=99999999999999999999999-", 416, "bytes */100000000", 0},
    };
    const fs::path big = root_ / "res/videos/big.dat";
    for (const auto& [range, status, content_range, length] : cases) {
        webshell::Headers headers;
        if (!range.empty()) headers.emplace_back("Range", range);
        const LocalFileResponse response = get(big, headers);
        EXPECT_EQ(response.status, status) << range;
        EXPECT_EQ(header(response, "Content-Range"), content_range) << range;
        EXPECT_EQ(response.body_length(), length) << range;
        if (status != 416) {
            EXPECT_EQ(header(response, "Content-Length"), std::to_string(length)) << range;
            // The file is named big.dat, so the type comes from its first bytes, and those are
            // consulted even when the range does not include them.
            EXPECT_EQ(header(response, "Content-Type"), "video/mp4") << range;
            EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost") << range;
        } else {
            EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "<none>") << range;
        }
        const bool ranged = !range.empty();
        // Both headers follow from the request having a Range header, so a 416 has them and a
        // plain 200 does not.
        EXPECT_EQ(header(response, "Accept-Ranges"), ranged ? "bytes" : "<none>") << range;
        EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), ranged ? "content-range" : "<none>") << range;
    }
}

TEST_F(LocalFile, RangeBodiesHoldTheFilesBytes) {
    const fs::path big = root_ / "res/videos/big.dat";
    const std::string head = read_body(get(big, {{"Range", "bytes=0-1445"}}));
    ASSERT_EQ(head.size(), 1446U);
    EXPECT_EQ(head.substr(0, kMp4Head.size()), kMp4Head);
    for (std::uint64_t i = kMp4Head.size(); i < head.size(); ++i) ASSERT_EQ(head[i], marker_at(i)) << i;

    // The 1000 bytes lie inside the last 4096, where markers were written, so index 0 must match
    // offset 99,999,000.
    const std::string tail = read_body(get(big, {{"Range", "bytes=99999000-"}}));
    ASSERT_EQ(tail.size(), 1000U);
    for (std::uint64_t i = 0; i < tail.size(); ++i) ASSERT_EQ(tail[i], marker_at(99'999'000 + i)) << i;
}

TEST_F(LocalFile, OverlappingRangesAreMergedSoNoByteIsSentTwice) {
    // A hundred copies of the whole file: sent one by one they would make 10,000,000,000 bytes of
    // body.
    std::string the_whole_file_100_times = "bytes=0-";
    for (int i = 1; i < 100; ++i) the_whole_file_100_times += ",0-";
    struct Case {
        std::string range;
        std::string content_range;  // the single range that answers them all
        std::uint64_t length;
    };
    // 0-9 and 5-14 overlap and join into 0-14. The suffix -100 starts at 99,999,900 and already
    // holds 99999950-. What remains is one range, so the answer has its own Content-Range and is
    // not a multipart body.
    const std::vector<Case> cases{
        {the_whole_file_100_times, "bytes 0-99999999/100000000", kBigSize},
        {"bytes=0-9,5-14", "bytes 0-14/100000000", 15},
        {"bytes=10-19,0-9", "bytes 0-19/100000000", 20},  // touching ranges in any order
        {"bytes=-100,99999950-", "bytes 99999900-99999999/100000000", 100},
        {"bytes=0-3,200000000-", "bytes 0-3/100000000", 4},  // one of them satisfiable
    };
    for (const auto& [range, content_range, length] : cases) {
        const LocalFileResponse response = get(root_ / "res/videos/big.dat", {{"Range", range}});
        EXPECT_EQ(response.status, 206) << range.substr(0, 40);
        EXPECT_EQ(header(response, "Content-Range"), content_range) << range.substr(0, 40);
        EXPECT_EQ(header(response, "Content-Length"), std::to_string(length)) << range.substr(0, 40);
        EXPECT_EQ(response.body_length(), length) << range.substr(0, 40);
    }

    // Ranges that stay apart are still answered part by part, in the file's order.
    const LocalFileResponse apart = get(root_ / "res/videos/big.dat", {{"Range", "bytes=50-59,0-3,5-9,2-4"}});
    const std::string body = read_body(apart);
    // 0-3 and 2-4 overlap into 0-4, which touches 5-9, so three of the four ranges become 0-9. It
    // comes before 50-59 although that was asked for first.
    EXPECT_NE(body.find("Content-Range: bytes 0-9/100000000"), std::string::npos) << body;
    EXPECT_LT(body.find("Content-Range: bytes 0-9/"), body.find("Content-Range: bytes 50-59/")) << body;
    EXPECT_EQ(body.find("Content-Range: bytes 2-4/"), std::string::npos) << body;
}

TEST_F(LocalFile, StreamsAWholeRangeInBoundedPieces) {
    std::size_t largest = 0;
    const std::string body = read_body(get(root_ / "res/videos/big.dat", {{"Range", "bytes=0-"}}), &largest);
    EXPECT_EQ(body.size(), kBigSize);
    // Equality says two things: no piece exceeds the limit, and at least one fills it.
    EXPECT_EQ(largest, webshell::kLocalFilePieceSize);
    EXPECT_EQ(body.back(), marker_at(kBigSize - 1));
}

TEST_F(LocalFile, SeveralRangesMakeAMultipartBody) {
    // The third range starts past the end and is dropped. The other two do not touch, so each gets
    // its own part.
    const LocalFileResponse response =
        get(root_ / "res/videos/big.dat", {{"Range", "bytes=16-19, 99999998-, 200000000-"}});
    ASSERT_EQ(response.status, 206);
    const std::string type = header(response, "Content-Type");
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_TRUE(type.starts_with(prefix)) << type;
    const std::string boundary = type.substr(prefix.size());
    const std::string body = read_body(response);
    // The length counts the delimiters and part headers as well as the file's bytes.
    EXPECT_EQ(header(response, "Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost");
    // The data are qrst for offsets 16 to 19 and uv for the last two, since 99,999,998 % 26 is 20.
    // Each later delimiter starts with a line break that belongs to it, and the last one ends with
    // two dashes.
    const std::string expected = "--" + boundary +
                                 "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 16-19/100000000\r\n\r\n" +
                                 std::string{marker_at(16), marker_at(17), marker_at(18), marker_at(19)} +
                                 "\r\n--" + boundary +
                                 "\r\nContent-Type: video/mp4\r\nContent-Range: bytes 99999998-99999999/100000000"
                                 "\r\n\r\n" +
                                 std::string{marker_at(99'999'998), marker_at(99'999'999)} + "\r\n--" + boundary +
                                 "--\r\n";
    EXPECT_EQ(body, expected);
}

TEST_F(LocalFile, ServesOnlyInsideTheScope) {
    // Access is judged by where a link leads: this one sits inside the scope but points out of it,
    // the next one goes from one scoped folder to the other.
    fs::create_directory_symlink(root_ / "outside", root_ / "res/videos/escape");
    fs::create_symlink(root_ / "res/videos/small.dat", root_ / "data/com.example.app/link.dat");
    struct Case {
        std::string url_path;
        int status;
        std::string body;
    };
    const auto url = [](const fs::path& path) { return "/" + encode_component(path.string()); };
    // A path outside the scope gets 403 with an empty body whether or not the file exists, so the
    // answer does not tell a missing file there from a present one. Inside the scope, a path that
    // cannot be read gets a 500 with the system's error text as its body.
    const std::vector<Case> cases{
        {url(root_ / "res/videos/small.dat"), 200, "0123456789"},
        {url(root_ / "data/com.example.app/note.txt"), 200, "note"},
        {url(root_ / "data/com.example.app/link.dat"), 200, "0123456789"},  // a link that stays inside
        {"/" + (root_ / "res/videos/small.dat").string(), 200, "0123456789"},  // slashes left unescaped
        {url(root_ / "res/./videos//small.dat"), 200, "0123456789"},
        {url(root_ / "outside/secret.txt"), 403, ""},
        {url(root_ / "res/videos/escape/secret.txt"), 403, ""},  // a link that leads out
        {url(root_ / "res/videos/../../outside/secret.txt"), 403, ""},
        {url(root_ / "res/videos/../videos/small.dat"), 403, ""},  // ".." is refused even inside
        {url(root_ / "res/videos/missing.dat"), 500, "No such file or directory"},
        {url(root_ / "outside/missing.dat"), 403, ""},
        {url(root_ / "res/videos"), 500, "Is a directory"},
        {url(root_ / "res"), 403, ""},  // the folder itself is not below itself
        {url(root_ / "resources/x.dat"), 403, ""},  // a sibling that shares the prefix
    };
    for (const auto& [url_path, status, body] : cases) {
        const LocalFileResponse response = get_raw(url_path);
        EXPECT_EQ(response.status, status) << url_path;
        EXPECT_EQ(read_body(response), body) << url_path;
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost") << url_path;
        if (status == 500) {
            EXPECT_EQ(header(response, "Content-Type"), "text/plain") << url_path;
        }
    }
}

// The working directory must not decide what a path means: a relative path lies outside
// every scope, even where the working directory would make it name a file inside one.
TEST_F(LocalFile, RelativePathsAreOutsideEveryScope) {
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow. The loop uses EXPECT, which does not return early, and so reaches the restore.
    const fs::path previous = fs::current_path();
    fs::current_path(root_ / "res");
    for (const std::string path : {"videos/small.dat", "./videos/small.dat", "videos//small.dat", "videos"}) {
        const LocalFileResponse response = get_raw("/" + encode_component(path));
        EXPECT_EQ(response.status, 403) << path;
        EXPECT_EQ(read_body(response), "") << path;
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost") << path;
    }
    fs::current_path(previous);
}

TEST_F(LocalFile, OddPathsNeverReachOutside) {
    const std::string res = encode_component((root_ / "res").string());
    const std::string outside = encode_component((root_ / "outside/secret.txt").string());
    const std::vector<std::string> url_paths{
        "", "/", "//", "///etc/passwd", "/" + std::string(100'000, 'a'), "/" + res + "%2F" + std::string(5000, 'a'),
        "/%", "/%zz", "/%2", "/" + res + "%2Fvideos%2Fsmall.dat%00", "/" + res + "%2Fvideos%2Fsmall.dat%00.txt",
        "/" + res + "%2F..%5C..%5Coutside%5Csecret.txt", "/" + res + "%2F%2e%2e%2F%2e%2e%2Foutside%2Fsecret.txt",
        "/" + res + "%2F..%2F" + outside, "/" + res + "\\..\\outside\\secret.txt", "/relative%2Fpath.txt",
        "/" + res + "%2F%FF%FE", "/%2F%2F" + outside, "/" + res + "%2F.%2F.%2F..",
    };
    for (const auto& url_path : url_paths) {
        const LocalFileResponse response = get_raw(url_path);
        // Which refusal applies is left open; what counts is that nothing is served.
        EXPECT_TRUE(response.status == 403 || response.status == 500) << url_path << " -> " << response.status;
        EXPECT_EQ(read_body(response).find("secret"), std::string::npos) << url_path;
    }
}

TEST(LocalFileScopeResolve, RejectsPatternsItCannotHonour) {
    webshell::BaseDirectoryEnvironment environment;
    environment.executable = "/opt/app/bin/app";
    // Each is refused alone: a single star, no star, an unknown variable and a relative folder.
    for (const std::string pattern : {"$RESOURCE/*", "$RESOURCE", "$NOWHERE/**", "relative/**"}) {
        const std::vector<std::string> patterns{pattern};
        EXPECT_FALSE(LocalFileScope::resolve(patterns, environment).ok()) << pattern;
    }
    const std::vector<std::string> patterns{"$RESOURCE/media/**", "/srv/files/**"};
    const auto resolved = LocalFileScope::resolve(patterns, environment);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    const auto& scope = resolved->scope;
    EXPECT_TRUE(scope.allows("/opt/app/bin/media/a.dat"));
    EXPECT_TRUE(scope.allows("/srv/files/x/y/z"));
    EXPECT_FALSE(scope.allows("/opt/app/bin/a.dat"));
    // /srv/files is a prefix of this path as text but not as a folder.
    EXPECT_FALSE(scope.allows("/srv/filesystem/a"));
}

// Without a home folder the folders below it are unknown: their patterns are left out, each
// with its reason, and the rest of the scope still serves.
TEST(LocalFileScopeResolve, LeavesOutPatternsWhoseFolderIsUnknown) {
    webshell::BaseDirectoryEnvironment environment;
    environment.executable = "/opt/app/bin/app";
    environment.identifier = "com.example.app";
    const std::vector<std::string> patterns{"$APPLOCALDATA/**", "$RESOURCE/**", "$HOME/docs/**"};
    const auto resolved = LocalFileScope::resolve(patterns, environment);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(resolved->scope.roots().size(), 1u);
    EXPECT_TRUE(resolved->scope.allows("/opt/app/bin/videos/a.mp4"));
    // Fatal, because the two entries are indexed below. They come in the order of the patterns.
    ASSERT_EQ(resolved->left_out.size(), 2u);
    const std::string unknown_home =
        " left out: the home directory is unknown (HOME is not set and the password database names none)";
    EXPECT_EQ(resolved->left_out[0].message, "scope pattern $APPLOCALDATA/**" + unknown_home);
    EXPECT_EQ(resolved->left_out[1].message, "scope pattern $HOME/docs/**" + unknown_home);

    // With HOME still unset, the account's home folder takes its place, and all three patterns
    // resolve.
    environment.account_home = "/home/account";
    const auto with_account = LocalFileScope::resolve(patterns, environment);
    ASSERT_TRUE(with_account.ok()) << with_account.error().message;
    EXPECT_TRUE(with_account->left_out.empty());
    EXPECT_TRUE(with_account->scope.allows("/home/account/.local/share/com.example.app/a.dat"));
    EXPECT_TRUE(with_account->scope.allows("/home/account/docs/a.txt"));
}

}  // namespace

namespace {

TEST(LoopbackGate, AdmitsOnlyTheTokenTheHostAndTheAssetProtocol) {
    const webshell::LoopbackGate gate{"0123abcd", "127.0.0.1:4567"};
    struct Case {
        std::string host;
        std::string path;
        // What is left of the path after the token and asset, starting with its slash and still
        // percent-encoded; nullopt where the gate refuses.
        std::optional<std::string> admitted;
    };
    // The near misses include a token with one letter changed or one missing, assets in place of
    // asset, and a path without its leading slash. localhost is refused although it usually names
    // the same machine, and so is the right address with another port.
    const std::vector<Case> cases{
        {"127.0.0.1:4567", "/0123abcd/asset/%2Fa.dat", "/%2Fa.dat"},
        {"127.0.0.1:4567", "/0123abcd/asset/", "/"},
        {"127.0.0.1:4567", "/0123abcd/asset", std::nullopt},
        {"127.0.0.1:4567", "/0123abcd/assets/%2Fa.dat", std::nullopt},
        {"127.0.0.1:4567", "/0123abcd/other/%2Fa.dat", std::nullopt},
        {"127.0.0.1:4567", "/0123abce/asset/%2Fa.dat", std::nullopt},
        {"127.0.0.1:4567", "/0123abc/asset/%2Fa.dat", std::nullopt},
        {"127.0.0.1:4567", "/asset/%2Fa.dat", std::nullopt},
        {"127.0.0.1:4567", "0123abcd/asset/%2Fa.dat", std::nullopt},
        {"127.0.0.1:4567", "", std::nullopt},
        {"localhost:4567", "/0123abcd/asset/%2Fa.dat", std::nullopt},
        {"127.0.0.1:4568", "/0123abcd/asset/%2Fa.dat", std::nullopt},
        {"", "/0123abcd/asset/%2Fa.dat", std::nullopt},
        {"evil.example:4567", "/0123abcd/asset/%2Fa.dat", std::nullopt},
    };
    for (const auto& [host, path, admitted] : cases) {
        const auto result = gate.admit(host, path);
        EXPECT_EQ(result ? std::optional<std::string>(*result) : std::nullopt, admitted) << host << " " << path;
    }
    // With an empty token the path //asset/x would match word for word, so an empty token must
    // admit nothing. The outer parentheses keep the macro from splitting its argument at the comma
    // inside the braces.
    EXPECT_FALSE((webshell::LoopbackGate{"", "h"}.admit("h", "//asset/x")));
}

}  // namespace
