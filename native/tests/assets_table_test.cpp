/*
 * Checks the embedded assets from both ends: the table that finds and unpacks them at run time,
 * and the packing helpers that collect, compress and hash them. The first tests use the real
 * embedded table; the later ones build small tables from streams compressed on the spot, so a
 * round trip exercises packer and reader together. Table entries view their streams instead of
 * owning them, so each test keeps its compressed data alive while the table is in use. The
 * file-collection tests work in a temporary directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>

#include "asset_packing.hpp"
#include "assets/embedded_assets.hpp"

namespace {

namespace fs = std::filesystem;
using quillorent::AssetTable;
using webshell::CspHash;
using webshell::StoredAsset;

// The file name carries a hash of its own, so this key must follow when the embedded script bundle
// gets a new name.
constexpr std::string_view kScriptKey = "/assets/index-cG2l4EA6.js";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Alternates blocks of 5000 bytes, repeating letters first and then random bytes, so that a stream
// holds both easily packed and hardly packable parts. Index 24 gives 'b' (24 % 23 = 1); index 5000
// starts the first random block.
std::vector<std::uint8_t> mixed_content(std::size_t size) {
    // The fixed seed makes the data the same on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = (i / 5000) % 2 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>('a' + i % 23);
    }
    return data;
}

TEST(EmbeddedAssets, EveryEntryIsSortedUniqueAndDecodes) {
    const auto table = quillorent::make_embedded_assets();
    const auto entries = table->iterate();
    ASSERT_FALSE(entries.empty());
    // With less_equal, a key equal to the one before it counts as out of order, so this demands
    // strictly rising keys. The next check reports duplicates on their own.
    EXPECT_TRUE(std::ranges::is_sorted(entries, std::ranges::less_equal{}, &StoredAsset::key));
    EXPECT_EQ(std::ranges::adjacent_find(entries, {}, &StoredAsset::key), entries.end());
    for (const auto& entry : entries) {
        EXPECT_TRUE(entry.key.starts_with("/")) << entry.key;
        // Looking up by the listed key proves two things at once: the search finds the entry, and
        // its stream unpacks.
        EXPECT_TRUE(table->get(entry.key).has_value()) << entry.key;
    }
    EXPECT_TRUE(table->get("/index.html").has_value());
}

TEST(EmbeddedAssets, PolicyDigestIsTheScriptBundlesSha256) {
    const auto table = quillorent::make_embedded_assets();
    const auto script = table->get(kScriptKey);
    ASSERT_TRUE(script.has_value());
    // The digest is computed afresh from the unpacked script, so a stored digest that no longer
    // matches the bundle fails here.
    const std::string expected = quillorent::packing::sha256_hash_source(*script);
    const auto digests = table->policy_digests("/index.html");
    ASSERT_EQ(digests.size(), 1U);
    EXPECT_EQ(digests[0], (CspHash{CspHash::Kind::Script, expected}));
    // 8 characters for the opening quote and "sha256-", 44 for 32 bytes in Base64, and the closing
    // quote make 53.
    EXPECT_EQ(digests[0].source.size(), 53U);
}

TEST(AssetTable, LooksUpExactKeysOnly) {
    const auto stream = quillorent::packing::compress(bytes_of("{\"a\":1}"), {5, 22, true});
    ASSERT_TRUE(stream.ok());
    const std::array entries{StoredAsset{"/json/a.json", *stream}};
    const AssetTable table(entries, {});
    EXPECT_EQ(table.get("/json/a.json"), bytes_of("{\"a\":1}"));
    // Near misses: other case, no leading slash, a trailing slash, one character short, and the
    // empty key.
    for (const std::string_view miss : {"/JSON/A.JSON", "json/a.json", "/json/a.json/", "/json/a.jso", ""}) {
        EXPECT_FALSE(table.get(miss).has_value()) << miss;
    }
    EXPECT_EQ(table.iterate().size(), 1U);
    EXPECT_EQ(table.iterate()[0].stream.data(), stream->data());  // handed out in place, not copied
}

TEST(AssetTable, DecodesLargeStreamsAcrossManySteps) {
    // 600 full blocks and 17 bytes more, so the data does not end on a block boundary.
    const auto data = mixed_content(3'000'017);
    const auto stream = quillorent::packing::compress(data, {5, 22, false});
    ASSERT_TRUE(stream.ok());
    const std::array entries{StoredAsset{"/big.bin", *stream}};
    EXPECT_EQ(AssetTable(entries, {}).get("/big.bin"), data);
}

TEST(AssetTable, DamagedStreamsYieldNothing) {
    const auto data = mixed_content(50'000);
    const auto stream = quillorent::packing::compress(data, {5, 22, false});
    ASSERT_TRUE(stream.ok());
    std::vector<std::uint8_t> corrupt = *stream;
    // Changes bytes 0, 7, 14 and so on. XOR with a nonzero value is sure to alter each byte it
    // touches, while the length stays the same.
    for (std::size_t i = 0; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5a;
    const std::vector<std::uint8_t> empty;
    const std::span<const std::uint8_t> whole(*stream);
    // The cases are views into the stream, the damaged copy and the empty vector, which must
    // therefore outlive the loop.
    const std::array<std::pair<const char*, std::span<const std::uint8_t>>, 5> cases{{
        {"empty", empty},
        {"first byte only", whole.first(1)},
        {"cut in the middle", whole.first(whole.size() / 2)},
        {"last byte missing", whole.first(whole.size() - 1)},
        {"bytes flipped", corrupt},
    }};
    for (const auto& [name, damaged] : cases) {
        const std::array entries{StoredAsset{"/a", damaged}};
        // A cut stream must give no value at all, not the part that could still be unpacked.
        EXPECT_FALSE(AssetTable(entries, {}).get("/a").has_value()) << name;
    }
}

TEST(AssetTable, EveryHtmlAssetGetsTheSharedDigests) {
    const std::array digests{CspHash{CspHash::Kind::Script, "'sha256-x'"}};
    // The table has no entries, so the digests are returned without regard to whether the page
    // exists.
    const AssetTable table({}, digests);
    EXPECT_EQ(table.policy_digests("/index.html"), std::vector<CspHash>(digests.begin(), digests.end()));
    EXPECT_EQ(table.policy_digests("/other.html"), std::vector<CspHash>(digests.begin(), digests.end()));
}

TEST(AssetPacking, HashSourceOfKnownInput) {
    // SHA-256("abc") from FIPS 180-2, in Base64.
    EXPECT_EQ(quillorent::packing::sha256_hash_source(bytes_of("abc")),
              "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// Gives each test an empty directory tree to fill. The root itself is not created until file()
// first needs it.
class AssetInputs : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's files.
        root_ = fs::temp_directory_path() / ("asset_inputs_" + std::to_string(::getpid()));
        // Clears what an earlier run with the same id may have left; a missing directory is no
        // error here.
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path file(const std::string& relative) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the path is returned.
        std::ofstream(path) << relative;
        return path;
    }

    fs::path root_;
};

TEST_F(AssetInputs, KeysAreUrlPathsAcrossRootsInByteOrder) {
    file("dist/index.html");
    file("dist/assets/index.js");
    file("media/videos/01/0101.mp4");
    file("media/img/01.jpg");
    const std::array roots{root_ / "dist", root_ / "media"};
    const auto inputs = quillorent::packing::collect_inputs(roots);
    ASSERT_TRUE(inputs.ok()) << inputs.error().message;
    std::vector<std::string> keys;
    for (const auto& input : *inputs) keys.push_back(input.key);
    // The root's name is dropped and the roots are merged into one order: "/img/01.jpg" from media
    // sorts before "/index.html" from dist because 'm' comes before 'n'.
    EXPECT_EQ(keys, (std::vector<std::string>{"/assets/index.js", "/img/01.jpg", "/index.html",
                                              "/videos/01/0101.mp4"}));
}

TEST_F(AssetInputs, TheSameKeyInTwoRootsOrAMissingRootIsAnError) {
    file("dist/img/01.jpg");
    file("media/img/01.jpg");
    const std::array clashing{root_ / "dist", root_ / "media"};
    const auto clash = quillorent::packing::collect_inputs(clashing);
    ASSERT_FALSE(clash.ok());
    // The message has to name the clashing key, so that whoever packs the files can find it; the
    // rest of its wording is left open.
    EXPECT_NE(clash.error().message.find("/img/01.jpg"), std::string::npos);

    const std::array missing{root_ / "nowhere"};
    EXPECT_FALSE(quillorent::packing::collect_inputs(missing).ok());
}

}  // namespace
