/*
 * Tests of the image code on three levels: size checks and decoding in memory, reading files
 * inside a scope, and the commands a page calls. Sample images come from gdk-pixbuf's writers, or
 * are put together byte by byte where a header has to declare a size that its data does not have.
 * ImageFiles builds a temporary folder tree that the file test reads directly and that Commands
 * reuses behind a fake host. There, a command that makes an image answers with a resource id,
 * which later commands use to name it. Refusals are compared by their text, so a changed message
 * has to be changed here as well.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "fake_plugin_host.hpp"
#include "image/image_data.hpp"
#include "webshell/plugins.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace webshell;
using namespace webshell::plugins::images;
using webshell::testing::FakePluginHost;
using webshell::testing::make_call;
using Bytes = std::vector<std::uint8_t>;

// 3 × 2 straight RGBA pixels: opaque, half transparent and fully transparent ones.
const Bytes kPixels = {
    255, 0,   0,   255, 0,   255, 0,  128, 0,  0,  255, 0,  //
    10,  20,  30,  255, 200, 100, 50, 255, 1,  2,  3,   77,  //
};

// Encodes straight RGBA pixels with gdk-pixbuf's writer of `type` ("png", "jpeg", "ico"); without
// `alpha` the alpha bytes are dropped.
Bytes encode(const Bytes& rgba, int width, int height, const char* type, bool alpha = true) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    const int channels = alpha ? 4 : 3;
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The source has no padding between rows: in an image 3 pixels wide, pixel (1, 1)
            // starts at byte (1 * 3 + 1) * 4 = 16.
            const auto from = static_cast<std::size_t>((y * width + x) * 4);
            // Rows of a pixbuf may be padded, so the row offset comes from the rowstride and not
            // from width * channels, which is 9 for three RGB pixels.
            guchar* to = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
            for (int c = 0; c < channels; ++c) to[c] = rgba[from + static_cast<std::size_t>(c)];
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // The last nullptr ends the variadic list of writer options; without it the call would read
    // past its arguments.
    const gboolean saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr);
    // The encoded bytes are in a buffer of their own, so the pixbuf can go before they are copied.
    g_object_unref(pixbuf);
    // Does not end the function: after a failed save the clean-up below still runs, and the caller
    // goes on with what was copied.
    EXPECT_TRUE(saved) << (error ? error->message : "");
    if (error != nullptr) g_error_free(error);
    Bytes bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

// Gives the pixels expected back from an image saved without alpha. The argument is a copy, so
// kPixels keeps its alpha bytes.
Bytes opaque(Bytes rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return rgba;
}

// Byte order of PNG fields: 640 is 0x280 and becomes 0, 0, 2, 0x80.
Bytes big_endian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Byte order of ICO fields: 70000 is 0x11170 and becomes 0x70, 0x11, 0x01, 0.
Bytes little_endian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A PNG signature and image header declaring width × height, and nothing after it.
Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
    // The 8-byte signature is followed by the chunk length 13 and the chunk type, then the two
    // sizes, five bytes of format (8 bits, RGBA) and four zero bytes in the checksum's place: 33
    // bytes in all. The checksum is not computed, so these bytes serve tests that stop at the
    // header or at the size check.
    return concat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
                   big_endian32(width),
                   big_endian32(height),
                   {8, 6, 0, 0, 0, 0, 0, 0, 0}});
}

// An icon whose one directory entry says 16 × 16 and whose bitmap header says otherwise.
Bytes ico_with_bitmap_size(std::uint32_t width, std::uint32_t rows) {
    // One directory entry follows the 6-byte icon header, so the bitmap starts at offset 6 + 16 =
    // 22. The bitmap header counts colour rows and mask rows together, which makes `rows` twice
    // the image height: 18 stands for 9. The data stops after the bit depth, well before the 40
    // bytes it declares.
    return concat({{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0},
                   little_endian32(40),
                   little_endian32(22),
                   little_endian32(40),
                   little_endian32(width),
                   little_endian32(rows),
                   {1, 0, 32, 0}});
}

// Both limits are met exactly and then passed by one. 4096 x 4096 and 16384 x 1024 are both
// 16777216 pixels, the most allowed, while 4097 x 4096 has sides within range but 16781312 pixels.
TEST(ImageSize, BoundsOnEachSideAndOnThePixelCount) {
    const struct {
        // 64 bits wide so that a case can hold 2^32 on each side. That product wraps around to 0,
        // so a check of the pixel count alone would let it pass.
        std::uint64_t width, height;
        bool ok;
    } cases[] = {
        {1, 1, true},         {16384, 1, true},     {1, 16384, true},     {4096, 4096, true},
        {16384, 1024, true},  {0, 5, false},        {5, 0, false},        {16385, 1, false},
        {1, 16385, false},    {4097, 4096, false},  {16384, 16384, false}, {1ull << 32, 1ull << 32, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bool(check_image_size(c.width, c.height)), c.ok) << c.width << "x" << c.height;
    }
    EXPECT_EQ(check_image_size(0, 5).error().message,
              "image size 0x5 is out of range: width and height are 1 to 16384 pixels, and an image has at "
              "most 16777216 pixels");
}

TEST(ImageFromRgba, TakesExactlyFourBytesAPixel) {
    auto image = image_from_rgba(3, 2, kPixels);
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)->width, 3u);
    EXPECT_EQ((*image)->height, 2u);
    EXPECT_EQ((*image)->rgba, kPixels);

    // 23 bytes, one less than 3 * 2 * 4; the next call has the opposite fault, 24 bytes for an
    // image that needs 16.
    const Bytes short_by_one(kPixels.begin(), kPixels.end() - 1);
    EXPECT_EQ(image_from_rgba(3, 2, short_by_one).error().message,
              "the RGBA data has 23 bytes, but a 3x2 image needs 24 (width × height × 4)");
    EXPECT_EQ(image_from_rgba(2, 2, kPixels).error().message,
              "the RGBA data has 24 bytes, but a 2x2 image needs 16 (width × height × 4)");
    // No bytes is the right length for 0 x 0, so the refusal has to come from the size check.
    EXPECT_FALSE(image_from_rgba(0, 0, {})) << "an empty image is out of range";
}

TEST(ImageHeader, FormatFromTheSignatureAndTheDeclaredSize) {
    // The APP0 length of 4 includes its own two bytes, which leaves "JF" as content. The reader
    // must then step over the extra 0xff before the frame marker 0xc2. The frame stores height
    // before width: 0x012c is 300 and 0x0258 is 600, hence the expected 600 x 300.
    const Bytes jfif_then_frame = {0xff, 0xd8, 0xff, 0xe0, 0, 4, 'J', 'F', 0xff, 0xff,  // APP0, a fill byte
                                   0xff, 0xc2, 0, 11, 8, 0x01, 0x2c, 0x02, 0x58, 3, 0};   // progressive frame
    // The test cuts this to 20 bytes, which ends right after the width (8 + 8 + 4) and leaves no
    // height to read.
    const Bytes complete_header = png_header_only(1, 1);
    // An empty table segment and then the start of the scan: the image data begins without a frame
    // header having come first.
    const Bytes jpeg_without_frame = {0xff, 0xd8, 0xff, 0xdb, 0, 2, 0xff, 0xda, 0, 2, 0, 0};
    const struct {
        std::string name;
        Bytes data;
        // Empty where the data must be refused; `error` is then the whole expected message.
        std::optional<ImageHeader> header;
        std::string error;
    } cases[] = {
        {"png", png_header_only(640, 480), ImageHeader{ImageFormat::Png, 640, 480}, ""},
        {"png from a writer", encode(kPixels, 3, 2, "png"), ImageHeader{ImageFormat::Png, 3, 2}, ""},
        {"png cut short", Bytes(complete_header.begin(), complete_header.begin() + 20), std::nullopt,
         "invalid PNG data: no image header"},
        {"jpeg, frame after other segments", jfif_then_frame, ImageHeader{ImageFormat::Jpeg, 600, 300}, ""},
        {"jpeg from a writer", encode(kPixels, 3, 2, "jpeg", false), ImageHeader{ImageFormat::Jpeg, 3, 2}, ""},
        {"jpeg without a frame", jpeg_without_frame, std::nullopt, "invalid JPEG data: no frame header"},
        {"ico from a writer", encode(kPixels, 3, 2, "ico"), ImageHeader{ImageFormat::Ico, 3, 2}, ""},
        {"ico, bitmap larger than its entry", ico_with_bitmap_size(70000, 2 * 9),
         ImageHeader{ImageFormat::Ico, 70000, 9}, ""},
        {"ico, bitmap rows top-down", ico_with_bitmap_size(8, static_cast<std::uint32_t>(-16)),
         ImageHeader{ImageFormat::Ico, 8, 8}, ""},
        {"ico without images", {0, 0, 1, 0, 0, 0}, std::nullopt, "invalid ICO data: no images"},
        {"ico directory cut short", {0, 0, 1, 0, 2, 0, 16, 16}, std::nullopt, "invalid ICO data: the directory is cut short"},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, std::nullopt,
         "unsupported image data: expected PNG, JPEG or ICO"},
        {"svg", Bytes{'<', 's', 'v', 'g', '>'}, std::nullopt, "unsupported image data: expected PNG, JPEG or ICO"},
        {"nothing", {}, std::nullopt, "unsupported image data: expected PNG, JPEG or ICO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to work from the header alone, as several cases have no pixel data behind it. The
        // icon cases also show that the size comes from the bitmap header and not from the
        // directory entry, and that a negative row count of -16 means 8 rows.
        const auto header = read_image_header(c.data);
        if (!c.header) {
            ASSERT_FALSE(header);
            EXPECT_EQ(header.error().message, c.error);
            // There is no header to compare after an error, so the checks below are skipped.
            continue;
        }
        ASSERT_TRUE(header) << header.error().message;
        EXPECT_EQ(header->format, c.header->format);
        EXPECT_EQ(header->width, c.header->width);
        EXPECT_EQ(header->height, c.header->height);
    }
}

// kPixels is picked to show any detour through premultiplied alpha: the fully transparent pixel 0,
// 0, 255, 0 would lose its blue, and 1, 2, 3 at alpha 77 would round to other values.
TEST(ImageDecode, LosslessFormatsGiveBackTheExactStraightPixels) {
    const struct {
        std::string name;
        Bytes data;
        // Differs from the encoded pixels in the case without alpha, where the decoder must fill
        // in 255.
        Bytes pixels;
    } cases[] = {
        {"png with alpha", encode(kPixels, 3, 2, "png"), kPixels},
        {"png without alpha", encode(kPixels, 3, 2, "png", false), opaque(kPixels)},
        {"ico", encode(kPixels, 3, 2, "ico"), kPixels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decode_image(c.data);
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ((*image)->width, 3u);
        EXPECT_EQ((*image)->height, 2u);
        EXPECT_EQ((*image)->rgba, c.pixels);
    }
}

TEST(ImageDecode, JpegGivesOpaquePixelsCloseToTheOriginal) {
    // 16 × 16: red on the left half, blue on the right; compared away from the edge between.
    Bytes pixels;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool left = x < 8;
            // The alpha of 255 is dropped by the encoder below and must come back from the
            // decoder.
            pixels.insert(pixels.end(), {std::uint8_t(left ? 220 : 20), 30, std::uint8_t(left ? 40 : 230), 255});
        }
    }
    auto image = decode_image(encode(pixels, 16, 16, "jpeg", false));
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ((*image)->rgba.size(), pixels.size());
    // Byte offsets of two pixels in row 8: column 2 in the red half gives (8 * 16 + 2) * 4 = 520,
    // and column 13 in the blue half gives 564.
    for (const std::size_t at : {std::size_t{(8 * 16 + 2) * 4}, std::size_t{(8 * 16 + 13) * 4}}) {
        for (std::size_t c = 0; c < 4; ++c) {
            // JPEG is lossy, so each channel may be off by up to 12.
            EXPECT_NEAR((*image)->rgba[at + c], pixels[at + c], 12) << "byte " << at + c;
        }
    }
}

// The data fails at different stages. A PNG cut at 40 bytes still has its whole 33-byte header and
// fails in the decoder, as does one with byte 29 flipped, the first byte of the header's checksum
// (8 + 4 + 4 + 13). Oversized images are refused by their declared size: 8192 x 8192 keeps to the
// limit on each side but has 67108864 pixels.
TEST(ImageDecode, BrokenOversizedAndForeignDataAreRefused) {
    const Bytes png = encode(kPixels, 3, 2, "png");
    const struct {
        std::string name;
        Bytes data;
        // A prefix, because the rest of a decoder's message is not fixed by this test.
        std::string error_start;
    } cases[] = {
        {"png cut after its header", Bytes(png.begin(), png.begin() + 40), "failed to decode the PNG image: "},
        {"png with a broken checksum", [&] { auto b = png; b[29] ^= 0xff; return b; }(),
         "failed to decode the PNG image: "},
        {"jpeg with a frame and nothing else", {0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, 0, 2, 0, 2, 1, 1, 0x11, 0},
         "failed to decode the JPEG image: "},
        {"png declaring 20000 × 20000", png_header_only(20000, 20000), "image size 20000x20000 is out of range"},
        {"png declaring 8192 × 8192", png_header_only(8192, 8192), "image size 8192x8192 is out of range"},
        {"ico whose bitmap declares 70000 × 9", ico_with_bitmap_size(70000, 18), "image size 70000x9 is out of range"},
        {"garbage", {1, 2, 3, 4, 5, 6, 7, 8}, "unsupported image data: expected PNG, JPEG or ICO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decode_image(c.data);
        ASSERT_FALSE(image);
        EXPECT_TRUE(image.error().message.starts_with(c.error_start)) << image.error().message;
    }
}

// ---- files ----------------------------------------------------------------------------------

// A resource folder (the executable's) with images, a folder, links in and out, and a folder
// outside the scope.
struct ImageFiles {
    ImageFiles() {
        // A writable array and not a string literal, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/image-files-XXXXXX";
        root = fs::path(mkdtemp(pattern));
        fs::create_directories(root / "res" / "sub");
        fs::create_directories(root / "res" / "folder");
        fs::create_directories(root / "outside");
        write(root / "res" / "icon.png", png);
        write(root / "outside" / "secret.png", png);
        // Its own path lies inside the scope and its target outside, so a check of the path text
        // alone would accept it.
        fs::create_symlink(root / "outside" / "secret.png", root / "res" / "link-out.png");
        // The target is relative and is resolved from the link's own folder, so this link stays
        // inside the scope.
        fs::create_symlink("icon.png", root / "res" / "link-in.png");
        fs::create_directory_symlink(root / "res", root / "res-link");
        // resize_file needs an existing file, so an empty one is created first.
        std::ofstream(root / "res" / "huge.png").close();
        fs::resize_file(root / "res" / "huge.png", kMaxImageFileBytes + 1);  // sparse: no disk used
        // The executable is reached through a link: the scope's folder is not in canonical form.
        environment.executable = root / "res-link" / "app";
        // Uses at(), which depends on `root` having been assigned above. The folder itself is not
        // created.
        environment.variables = {{"HOME", at("home")}};
    }
    // Symbolic links are removed as links and not followed, so the order in which the tree goes
    // does not matter.
    ~ImageFiles() { fs::remove_all(root); }

    static void write(const fs::path& path, const Bytes& bytes) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when write() returns.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

    // Joins without normalising, so ".." steps reach the code under test unchanged.
    [[nodiscard]] std::string at(std::string_view relative) const { return (root / relative).string(); }

    Result<Bytes> read(std::string_view path) const {
        // Supplies the folders behind variables such as $RESOURCE from the environment of this
        // fixture, which puts the resource folder inside the temporary tree.
        const plugins::DirectoryLookup folders = [this](BaseDirectory directory) {
            return resolve_base_directory(directory, environment);
        };
        return read_image_file(path, scope, folders);
    }

    fs::path root;
    // Encoded by its initialiser, which runs before the constructor's body writes it to disk.
    Bytes png = encode(kPixels, 3, 2, "png");
    BaseDirectoryEnvironment environment;
    acl::Scope scope{{"$APPLOCALDATA/**", "$RESOURCE/**"}, {}};
};

// The resource folder is known by its linked path, yet the direct path res/icon.png is accepted
// too, so both forms must match the scope. A ".." step is refused even where it would lead back
// inside, as in res/sub/../icon.png. A missing file outside the scope is reported as forbidden and
// not as missing, so the answer does not tell whether it exists.
TEST(ImageFile, ReadsOnlyFilesInsideTheLocalFileScope) {
    ImageFiles files;
    const std::string outside = "is outside the local-file protocol's scope";
    const struct {
        // May contain a NUL: the test appends one with std::string(1, '\0'), as a plain literal
        // would end there. A C file call would stop at that NUL and open icon.png itself.
        std::string path;
        std::string error;  // empty: the file's bytes
    } cases[] = {
        {files.at("res-link/icon.png"), ""},
        {files.at("res/icon.png"), ""},
        {files.at("res/link-in.png"), ""},
        {files.at("outside/secret.png"), "forbidden path: `" + files.at("outside/secret.png") + "` " + outside},
        {files.at("res/link-out.png"), "forbidden path: `" + files.at("res/link-out.png") + "` resolves to `" +
                                           files.at("outside/secret.png") +
                                           "`, outside the local-file protocol's scope"},
        {files.at("res/sub/../../outside/secret.png"),
         "forbidden path: `" + files.at("res/sub/../../outside/secret.png") + "` has a \"..\" step"},
        {files.at("res/sub/../icon.png"), "forbidden path: `" + files.at("res/sub/../icon.png") + "` has a \"..\" step"},
        {"icon.png", "forbidden path: `icon.png` is not absolute"},
        {"", "forbidden path: `` is not absolute"},
        {files.at("res/icon.png") + std::string(1, '\0') + "x",
         "forbidden path: `" + files.at("res/icon.png") + std::string(1, '\0') + "x` has a NUL character"},
        {files.at("outside/missing.png"), "forbidden path: `" + files.at("outside/missing.png") + "` " + outside},
        {files.at("res/missing.png"),
         "failed to read image file `" + files.at("res/missing.png") + "`: No such file or directory"},
        {files.at("res/folder"), "failed to read image file `" + files.at("res/folder") + "`: Is a directory"},
        {files.at("res/huge.png"), "failed to read image file `" + files.at("res/huge.png") +
                                       "`: it has 67108865 bytes, more than the 67108864 an image file may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto read = files.read(c.path);
        if (c.error.empty()) {
            // An assertion, because the next line dereferences the result.
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(*read, files.png);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message, c.error);
        }
    }
}

// ---- the commands ---------------------------------------------------------------------------

struct Menu final : Resource {
    // Appears in the error for an id of the wrong kind: "is of kind menu, expected image".
    static constexpr std::string_view kKind = "menu";
    [[nodiscard]] std::string_view kind() const override { return kKind; }
};

// Runs the image plugin and the resources plugin on one host, so an id made by the first can be
// closed through the second.
struct Commands {
    Commands() {
        host.environment = files.environment;
        // Set before setup() along with the environment, so the plugin finds both whether it reads
        // them there or later. Unlike ImageFiles::scope, it names the resource folder alone.
        host.mutable_context().config.app.security.asset_protocol.scope = {"$RESOURCE/**"};
        EXPECT_TRUE(plugin->setup(host, nullptr));
        EXPECT_TRUE(resources->setup(host, nullptr));
    }

    // Calls `command` of `group` with `body`, whose byte arguments are "__BYTES__:<i>" of `bytes`.
    ReplyValue call(Plugin& group, const std::string& command, json body, std::vector<Bytes> bytes = {}) {
        auto recorded = make_call("plugin:" + std::string(group.name()) + "|" + command, std::move(body));
        // Byte arguments travel beside the JSON body, which refers to them by index: "__BYTES__:0"
        // is the first attachment.
        recorded.call.attachments = std::move(bytes);
        EXPECT_TRUE(group.handle(command, std::move(recorded.call)));
        // No queued work is run in between, so the commands tested here must answer before
        // handle() returns.
        EXPECT_TRUE(recorded.answer->has_value());
        return recorded.answer->value_or(ReplyValue{false, "no answer"});
    }
    ReplyValue call(const std::string& command, json body, std::vector<Bytes> bytes = {}) {
        return call(*plugin, command, std::move(body), std::move(bytes));
    }

    // Declared first and so destroyed last: the folder tree is still there while the plugins and
    // the host go away.
    ImageFiles files;
    FakePluginHost host;
    std::unique_ptr<Plugin> plugin = plugins::image_commands();
    std::unique_ptr<Plugin> resources = plugins::resources_commands();
};

TEST(ImageCommands, EveryWayInGivesAnImageWhosePixelsAndSizeComeBack) {
    Commands c;
    const struct {
        std::string command;
        json body;
        std::vector<Bytes> bytes;
    } cases[] = {
        {"new", {{"rgba", "__BYTES__:0"}, {"width", 3}, {"height", 2}}, {kPixels}},
        {"from_bytes", {{"bytes", "__BYTES__:0"}}, {c.files.png}},
        {"from_path", {{"path", c.files.at("res/icon.png")}}, {}},
    };
    // Collects the ids to show that three images held open together get three different ones; a
    // repeated id would leave fewer entries.
    std::set<json> ids;
    for (const auto& [command, body, bytes] : cases) {
        SCOPED_TRACE(command);
        const auto made = c.call(command, body, bytes);
        ASSERT_TRUE(made.ok) << made.value;
        ASSERT_TRUE(made.value.is_number_unsigned());
        ids.insert(made.value);
        // The size is asked for by id in a separate call, so it shows that the image was stored
        // and not just answered once.
        EXPECT_EQ(c.call("size", {{"rid", made.value}}).value, (json{{"width", 3}, {"height", 2}}));
        const auto pixels = c.call("rgba", {{"rid", made.value}});
        ASSERT_TRUE(pixels.ok);
        // The pixels come back in the reply's byte part and not in its JSON value. The PNG cases
        // give the exact input because that format is lossless.
        EXPECT_EQ(pixels.bytes, kPixels);
    }
    EXPECT_EQ(ids.size(), 3u);
    // Looks in the host's table for the window "main". The set is ordered, so this takes the
    // smallest of the ids.
    EXPECT_EQ(c.host.resource_tables.at("main").get_as<Image>(*ids.begin()).value()->width, 3u)
        << "images are resources of the calling window";
}

TEST(ImageCommands, BadInputClosedIdsAndOtherKindsAreClearErrors) {
    Commands c;
    const json made = c.call("new", {{"rgba", "__BYTES__:0"}, {"width", 3}, {"height", 2}}, {kPixels}).value;
    // Closed here so that the cases below can use an id that once was valid; they get the same
    // message as the id 999.
    ASSERT_TRUE(c.call(*c.resources, "close", {{"rid", made}}).ok);
    // A live resource of another kind in the same window, so the refusal has to come from the kind
    // check and not from a failed lookup.
    const ResourceId menu = c.host.resources("main").add(std::make_shared<Menu>());

    const struct {
        std::string command;
        // Some bodies are right in all but one respect. The list 1, 2, 3, 4 has the length a 1 x 1
        // image needs but is not a byte argument, and a width of 0 comes with zero bytes, so the
        // length fits and the size is what fails.
        json body;
        std::vector<Bytes> bytes;
        std::string error;
    } cases[] = {
        {"new", {{"rgba", "__BYTES__:0"}, {"width", 2}, {"height", 2}}, {kPixels},
         "the RGBA data has 24 bytes, but a 2x2 image needs 16 (width × height × 4)"},
        {"new", {{"rgba", "__BYTES__:0"}, {"width", 0}, {"height", 2}}, {Bytes{}},
         "image size 0x2 is out of range: width and height are 1 to 16384 pixels, and an image has at most "
         "16777216 pixels"},
        {"new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}, {},
         "invalid args `rgba` for command `new`: invalid type: sequence, expected bytes (an ArrayBuffer or a typed "
         "array)"},
        {"new", {{"rgba", "__BYTES__:0"}, {"width", -1}, {"height", 1}}, {kPixels},
         "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32"},
        {"new", {{"rgba", "__BYTES__:0"}, {"width", 1}}, {kPixels},
         "invalid args `height` for command `new`: command new missing required key height"},
        {"from_bytes", {{"bytes", "__BYTES__:0"}}, {{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
         "unsupported image data: expected PNG, JPEG or ICO"},
        {"from_bytes", json::object(), {}, "invalid args `bytes` for command `from_bytes`: command from_bytes missing required key bytes"},
        {"from_path", {{"path", c.files.at("outside/secret.png")}}, {},
         "forbidden path: `" + c.files.at("outside/secret.png") + "` is outside the local-file protocol's scope"},
        {"from_path", {{"path", 5}}, {}, "invalid args `path` for command `from_path`: invalid type: integer `5`, expected a string"},
        {"size", {{"rid", made}}, {}, "resource id " + made.dump() + " is unknown or already closed"},
        {"rgba", {{"rid", made}}, {}, "resource id " + made.dump() + " is unknown or already closed"},
        {"rgba", {{"rid", 999}}, {}, "resource id 999 is unknown or already closed"},
        {"size", {{"rid", menu}}, {}, "resource id " + std::to_string(menu) + " is of kind menu, expected image"},
        {"size", {{"rid", "1"}}, {},
         "invalid args `rid` for command `size`: invalid type: string \"1\", expected u32"},
    };
    for (const auto& [command, body, bytes, error] : cases) {
        // Includes the body because several cases share a command.
        SCOPED_TRACE(command + " " + body.dump());
        const auto answer = c.call(command, body, bytes);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, error);
    }
}

TEST(ImageCommands, ImagesBelongToTheirWindow) {
    Commands c;
    const json made = c.call("new", {{"rgba", "__BYTES__:0"}, {"width", 3}, {"height", 2}}, {kPixels}).value;
    auto recorded = make_call("plugin:image|size", {{"rid", made}});
    // Changed on the recorded call because Commands::call() has no parameter for the window.
    recorded.call.window_label = "other";
    ASSERT_TRUE(c.plugin->handle("size", std::move(recorded.call)));
    ASSERT_TRUE(recorded.answer->has_value());
    // The same text as for a closed id, although the image is still open in its own window: ids
    // are looked up in the table of the calling window.
    EXPECT_EQ((*recorded.answer)->value, "resource id " + made.dump() + " is unknown or already closed");
}

}  // namespace
