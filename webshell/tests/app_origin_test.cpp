/*
 * Sends requests to serve_app_request over a small table of in-memory assets and checks status,
 * body and headers of the answers. Most tests go through get, which builds a GET request for the
 * default AppOrigin; body_of and header then take the response apart. They cover the path lookup
 * with its fallback to the page document, the failure when that document is missing, and paths
 * that name no asset. The last two tests call asset_key and decode_url_text directly.
 */
#include "webshell/app_origin.hpp"

#include <gtest/gtest.h>

#include "fake_assets.hpp"
#include "core/url_text.hpp"

namespace {

using webshell::AppOrigin;
using webshell::HttpRequest;
using webshell::HttpResponse;
using webshell::testing::FakeAssets;

// The byte FF can never occur in valid UTF-8. The page document is served with U+FFFD (EF BF BD)
// in its place, so a body equal to kPageRepaired shows that the document was both chosen and
// repaired.
const std::string kPage = "<!doctype html>\n<html><body>page \xFF</body></html>";
const std::string kPageRepaired = "<!doctype html>\n<html><body>page \xEF\xBF\xBD</body></html>";
// Starts with the JPEG signature, so its type can be told from the content even under a name like
// "/photo.bin".
const std::string kJpeg = "\xFF\xD8\xFF\xE0 jpeg";
const std::string kMp3 = "ID3\x03 mp3";
// The length 12 is given because the data starts with zero bytes, at which a plain C string would
// end. The literal is split after \x18 because the "f" of "ftyp" is a hex digit and would be read
// as part of the escape.
const std::string kMp4 = std::string("\0\0\0\x18" "ftypmp42", 12) + " mp4";
const std::string kScript = "console.log(1)";
const std::string kCatalogue = "{\"01\":[]}";

// Some entries exist for one rule each: "/photo.bin" has an extension that does not give away its
// type, "/notes.txt" keeps its bad byte when served, and the key made of U+FFFD is what "%FF.json"
// reaches after decoding.
FakeAssets full_table() {
    return FakeAssets({
        {"/index.html", kPage},
        {"/assets/index-cG2l4EA6.js", kScript},
        {"/json/files.json", kCatalogue},
        {"/img/01.jpg", kJpeg},
        {"/audio/01/01_sg.mp3", kMp3},
        {"/videos/01/0101.mp4", kMp4},
        {"/vite.svg", "<?xml version=\"1.0\"?><svg/>"},
        {"/about.html", "<p>about"},
        {"/docs/index.html", "<p>docs"},
        {"/photo.bin", kJpeg},
        {"/notes.txt", "bad \xFF byte"},
        {"/caf\xC3\xA9.json", "cafe"},
        {"/\xEF\xBF\xBD.json", "replacement"},
    });
}

HttpResponse get(const webshell::Assets& assets, const std::string& url, webshell::Headers headers = {}) {
    return serve_app_request(assets, AppOrigin{}, HttpRequest{"GET", url, std::move(headers)});
}

std::string body_of(const HttpResponse& response) { return {response.body.begin(), response.body.end()}; }

std::string header(const HttpResponse& response, std::string_view name) {
    return std::string(webshell::find_header(response.headers, name).value_or("<none>"));
}

struct Case {
    std::string url;
    std::string body;
    std::string type;
};

TEST(AppOrigin, AnswersEveryPathWithAnAssetOrThePageDocument) {
    const FakeAssets assets = full_table();
    // Escapes are decoded before the path is split: ".%5Cjson%5Cfiles.json" becomes
    // ".\json\files.json", the backslashes count as separators, the "." segment is dropped, and
    // "/json/files.json" is found. A path without an asset of its own, such as "docs", can still
    // reach "/docs/index.html"; failing that, it gets the page document with status 200, not a
    // 404.
    const std::vector<Case> cases{
        // both root paths
        {"app://localhost/", kPageRepaired, "text/html"},
        {"app://localhost", kPageRepaired, "text/html"},
        {"app://localhost/index.html", kPageRepaired, "text/html"},
        // reloads at a route
        {"app://localhost/selectvideo", kPageRepaired, "text/html"},
        {"app://localhost/decrypt", kPageRepaired, "text/html"},
        {"app://localhost/mainvideoplayer", kPageRepaired, "text/html"},
        // query, fragment, trailing "/", escaped "/"
        {"app://localhost/json/files.json?lang=en", kCatalogue, "application/json"},
        {"app://localhost/json/files.json#top", kCatalogue, "application/json"},
        {"app://localhost/json/files.json/", kCatalogue, "application/json"},
        {"app://localhost/json%2Ffiles.json", kCatalogue, "application/json"},
        {"app://localhost/json%2ffiles.json?x#y", kCatalogue, "application/json"},
        // keys keep their case
        {"app://localhost/JSON/FILES.JSON", kPageRepaired, "text/html"},
        // a clip the table lacks: the page document, typed by its content
        {"app://localhost/videos/01/0107.mp4", kPageRepaired, "text/html"},
        // types from content, then from the extension
        {"app://localhost/img/01.jpg", kJpeg, "image/jpeg"},
        {"app://localhost/audio/01/01_sg.mp3", kMp3, "audio/mpeg"},
        {"app://localhost/videos/01/0101.mp4", kMp4, "video/mp4"},
        {"app://localhost/assets/index-cG2l4EA6.js", kScript, "text/javascript"},
        {"app://localhost/photo.bin", kJpeg, "image/jpeg"},
        {"app://localhost/notes.txt", "bad \xFF byte", "text/plain"},
        // ".svg" paths skip the content check, even when they get the page document
        {"app://localhost/vite.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
        {"app://localhost/missing.svg", kPageRepaired, "image/svg+xml"},
        // the ".html" and "/index.html" fallbacks, typed by the request path
        {"app://localhost/about", "<p>about", "text/html"},
        {"app://localhost/docs", "<p>docs", "text/html"},
        {"app://localhost/docs/", "<p>docs", "text/html"},
        // separators and segments
        {"app://localhost//json//./files.json", kCatalogue, "application/json"},
        {"app://localhost/json\\files.json", kCatalogue, "application/json"},
        {"app://localhost/.%5Cjson%5Cfiles.json", kCatalogue, "application/json"},
        // decoding: valid UTF-8 kept, invalid as U+FFFD
        {"app://localhost/caf%C3%A9.json", "cafe", "application/json"},
        {"app://localhost/%FF.json", "replacement", "application/json"},
        // another host or scheme: the empty path
        {"app://other/json/files.json", kPageRepaired, "text/html"},
        {"app://localhost.evil/json/files.json", kPageRepaired, "text/html"},
        {"https://localhost/json/files.json", kPageRepaired, "text/html"},
    };
    for (const auto& [url, body, type] : cases) {
        const HttpResponse response = get(assets, url);
        EXPECT_EQ(response.status, 200) << url;
        EXPECT_EQ(body_of(response), body) << url;
        EXPECT_EQ(header(response, "Content-Type"), type) << url;
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost") << url;
        // The exact count shows that no header is sent beyond the two checked above.
        EXPECT_EQ(response.headers.size(), 2U) << url;
    }
}

TEST(AppOrigin, IgnoresRangeHeaders) {
    // The range asks for two bytes, yet the answer is the whole body with status 200 rather than a
    // partial 206.
    const HttpResponse response = get(full_table(), "app://localhost/json/files.json", {{"Range", "bytes=0-1"}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(body_of(response), kCatalogue);
    EXPECT_FALSE(webshell::find_header(response.headers, "Content-Range").has_value());
}

TEST(AppOrigin, FailsWithTheRequestPathWhenThePageDocumentIsMissing) {
    const FakeAssets assets({{"/json/files.json", kCatalogue}});
    // The message gives the path after clean-up: "/a/b/?q" loses its query and its trailing slash
    // and is reported as "a/b", while the empty root path is reported as index.html.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"app://localhost/nope", "asset not found: nope"},
        {"app://localhost/", "asset not found: index.html"},
        {"app://localhost/a/b/?q", "asset not found: a/b"},
    };
    for (const auto& [url, text] : cases) {
        const HttpResponse response = get(assets, url);
        EXPECT_EQ(response.status, 500) << url;
        EXPECT_EQ(body_of(response), text) << url;
        EXPECT_EQ(header(response, "Content-Type"), "text/plain") << url;
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "app://localhost") << url;
    }
    // The page document is needed only as a fallback: an asset that is in the table is served
    // without it.
    EXPECT_EQ(get(assets, "app://localhost/json/files.json").status, 200);
}

TEST(AppOrigin, OddPathsGetThePageDocument) {
    const FakeAssets assets = full_table();
    // None of these names an asset. Malformed escapes such as "%zz%" stay as text, and "%C0%AF"
    // decodes to two U+FFFD rather than to a slash. The string with a zero byte needs its length
    // of 3, or it would end after the "a".
    const std::vector<std::string> paths{
        std::string(100'000, 'a'), "%", "%0", "%zz%", "%00", std::string("a\0b", 3), "..\\..\\etc\\passwd",
        "%2e%2e/%2e%2e/etc/passwd", "../../../../etc/passwd", "//", "///", "\\\\server\\share", "%C0%AF",
        "%ED%A0%80", "%F4%90%80%80", "a/%2e%2e%2f%2e%2e%2f",
    };
    for (const auto& path : paths) {
        const HttpResponse response = get(assets, "app://localhost/" + path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(body_of(response), kPageRepaired) << path;
    }
}

TEST(AssetKey, JoinsSegmentsWithOneSlash) {
    // Empty and "." segments are dropped and backslashes separate like slashes, but ".." is kept
    // as an ordinary segment and does not climb: "..\a" gives "/../a". A path with no segments
    // left gives "/".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "/"},           {"index.html", "/index.html"}, {"a//b", "/a/b"},     {"./a/./b/", "/a/b"},
        {"a\\b\\c", "/a/b/c"}, {"..\\a", "/../a"},          {"/", "/"},           {".", "/"},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(webshell::asset_key(path), key) << path;
}

TEST(UrlText, DecodesEscapesAndReplacesEachMaximalInvalidSubpart) {
    const std::string r = "\xEF\xBF\xBD";
    // A "%" without two hex digits after it stays as it is. Bytes that begin a valid sequence but
    // break off share one replacement: F0 9F 98 gives one. In E0 80 80 the second byte cannot
    // follow E0, so E0 is replaced alone and each 80 after it is replaced too, three in all.
    // Decoding goes on right after the bad bytes, which is why the "x" in "%F0%9F%98x" survives.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a%20b%2F%5c", "a b/\\"},
        {"%", "%"},
        {"%4", "%4"},
        {"%zz%4g", "%zz%4g"},
        {"%C3%A9", "\xC3\xA9"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"%FF", r},
        {"%C0%AF", r + r},              // overlong form
        {"%E0%80%80", r + r + r},       // overlong: E0 needs A0..BF next
        {"%ED%A0%80", r + r + r},       // a surrogate
        {"%F0%9F%98", r},               // cut short: one replacement
        {"%F0%9F%98x", r + "x"},
        {"%F4%90%80%80", r + r + r + r},  // above U+10FFFF
        {"%E2%82", r},
        {"%00", std::string(1, '\0')},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(webshell::decode_url_text(text), decoded) << text;
}

}  // namespace
