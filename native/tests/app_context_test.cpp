/*
 * Pins the values of the program's configuration, package information and window icon, and checks
 * the shell's URL and version parsers. Tests of plain settings call app_config, while those that
 * need package data or the icon build a whole context. The expected values are literals, so a
 * deliberate change to the configuration has to be made here as well. The tests share no state and
 * can run in any order.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AppContext, IdentityAndPackageInformation) {
    const auto context = quillorent::create_app_context();
    EXPECT_EQ(context.config.product_name, "QuillorentV1-Sample");
    // Compared with the product name rather than a literal, so the two must change together.
    EXPECT_EQ(context.config.main_binary_name, context.config.product_name);
    EXPECT_EQ(context.config.version, "1.0.0");
    EXPECT_EQ(context.config.identifier, "com.quillorentv1-sample.app");
    EXPECT_EQ(context.package_info.name, "QuillorentV1-Sample");
    // The two empty strings are the pre-release and build parts, which a plain 1.0.0 lacks.
    EXPECT_EQ(context.package_info.version, (webshell::SemVer{1, 0, 0, "", ""}));
    EXPECT_EQ(context.package_info.authors, "you");
    EXPECT_EQ(context.package_info.package_name, "quillorentv1");
    EXPECT_FALSE(context.app_icon.has_value());
    EXPECT_FALSE(context.plugin_global_scripts.has_value());
}

TEST(AppContext, TheOneWindowDiffersFromTheDefaultsWhereTheProgramSetsIt) {
    const auto config = quillorent::app_config();
    // Has to stop the test on failure, because front() on an empty list is undefined.
    ASSERT_EQ(config.app.windows.size(), 1u);
    const auto& window = config.app.windows.front();
    // A default-constructed window is the yardstick for the settings the program leaves alone, so
    // a changed shell default does not break those checks.
    const webshell::WindowConfig defaults;
    EXPECT_EQ(window.label, "main");
    EXPECT_TRUE(window.create);
    EXPECT_EQ(window.url.kind, webshell::WebviewUrl::Kind::App);
    EXPECT_EQ(window.url.value, "index.html");
    EXPECT_EQ(window.title, "App-Sample");
    EXPECT_EQ(window.width, 1920);
    EXPECT_EQ(window.height, 1080);
    EXPECT_EQ(window.min_width, 1280);
    EXPECT_EQ(window.min_height, 720);
    EXPECT_FALSE(window.max_width.has_value());
    EXPECT_FALSE(window.resizable);
    EXPECT_TRUE(window.maximized);
    EXPECT_TRUE(window.decorations);
    EXPECT_TRUE(window.shadow);
    EXPECT_FALSE(window.skip_taskbar);
    // Everything else keeps the shell's defaults, the browser arguments among them.
    EXPECT_EQ(window.additional_browser_args, defaults.additional_browser_args);
    EXPECT_EQ(window.zoom_hotkeys_enabled, defaults.zoom_hotkeys_enabled);
    EXPECT_EQ(window.drag_drop_enabled, defaults.drag_drop_enabled);
}

TEST(AppContext, SecurityBuildPackagingAndPlugins) {
    const auto config = quillorent::app_config();
    const auto& security = config.app.security;
    EXPECT_FALSE(security.csp.has_value());
    EXPECT_FALSE(security.asset_protocol.enable);
    // The comparison covers order as well as content, as do the other list checks in this test.
    EXPECT_EQ(security.asset_protocol.scope, (std::vector<std::string>{"$APPLOCALDATA/**", "$RESOURCE/**"}));
    EXPECT_EQ(security.capabilities, std::vector<std::string>{"default"});
    EXPECT_EQ(security.pattern, webshell::SecurityPattern::Brownfield);
    EXPECT_FALSE(config.app.with_global_script_interface);
    // Stops the test before the next line reads the optional.
    ASSERT_TRUE(config.build.dev_url.has_value());
    EXPECT_EQ(*config.build.dev_url, (webshell::Url{"http", "localhost", 1420, "/"}));
    EXPECT_EQ(config.build.frontend_dist, "../dist");
    EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png", "icons/icon.icns",
                                                             "icons/icon.ico"}));
    EXPECT_TRUE(config.plugins.empty());
}

TEST(AppContext, DefaultWindowIconIsA32PixelRgbaPictureInReadOnlyData) {
    const auto first = quillorent::create_app_context();
    // A second context exists just to compare pixel addresses: equal pointers mean that both icons
    // view the same storage.
    const auto second = quillorent::create_app_context();
    ASSERT_TRUE(first.default_window_icon.has_value());
    const auto& icon = *first.default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 x 32 pixels at 4 bytes each make 4096 bytes, which also keeps the offsets computed below
    // in range.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(icon.rgba.data(), second.default_window_icon->rgba.data()) << "borrowed, not copied";
    // Pixels lie row by row with alpha as the fourth byte. For (16, 4) the offset is (4 * 32 + 16)
    // * 4 + 3 = 579.
    const auto alpha = [&](std::size_t x, std::size_t y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << "transparent corner";
    EXPECT_EQ(alpha(16, 4), 255) << "opaque disc";
}

// A dark disc on a transparent background: transparent corners, an opaque middle, a soft rim.
TEST(AppContext, DefaultWindowIconIsADarkDiscOnATransparentBackground) {
    const auto context = quillorent::create_app_context();
    ASSERT_TRUE(context.default_window_icon.has_value());
    // A reference into the context's icon, so the context must stay alive for the rest of the
    // test.
    const auto& rgba = context.default_window_icon->rgba;
    std::size_t transparent = 0;
    std::size_t opaque = 0;
    std::size_t rim = 0;
    // Sorts the pixels into three groups by alpha: 0, 255, and the values between, which form the
    // soft rim.
    for (std::size_t pixel = 0; pixel < rgba.size() / 4; ++pixel) {
        const auto alpha = rgba[pixel * 4 + 3];
        if (alpha == 0) {
            ++transparent;
        } else if (alpha == 255) {
            ++opaque;
        } else {
            ++rim;
        }
    }
    // The three counts add up to the picture's 1024 pixels: 132 + 676 + 216. A redrawn icon needs
    // new counts.
    EXPECT_EQ(transparent, 132u);
    EXPECT_EQ(opaque, 676u);
    EXPECT_EQ(rim, 216u);

    const auto corner = [&](std::size_t x, std::size_t y) { return rgba[(y * 32 + x) * 4 + 3]; };
    for (const auto& [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
        EXPECT_EQ(corner(x, y), 0) << "corner " << x << "," << y;
    }
    // The disc's own colour, away from the light mark: dark and opaque.
    const std::size_t edge_of_middle = (16 * 32 + 2) * 4;
    // Row 16, column 2 is pixel 514, so its bytes start at 2056 and its alpha is byte 2059.
    EXPECT_EQ(rgba[edge_of_middle + 3], 255);
    // The sum is taken as int, and the bound of 192 means an average below 64 per colour channel.
    EXPECT_LT(int{rgba[edge_of_middle]} + rgba[edge_of_middle + 1] + rgba[edge_of_middle + 2], 3 * 64);
}

TEST(ParseUrl, AcceptsTheDevelopmentServerAndRejectsBadText) {
    EXPECT_TRUE(webshell::parse_url("http://localhost:1420/"));
    // In order: no "//" after the scheme, no host, a port above 65535, an empty scheme, and a
    // scheme that starts with a digit.
    for (const char* bad : {"localhost:1420", "http://", "http://host:99999/", "://x", "1http://x/"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(webshell::parse_url(bad));
    }
}

TEST(ParseSemver, ReadsTheThreeNumbersAndRejectsOthers) {
    // The hyphen starts the pre-release part and the plus sign the build part; neither mark is
    // kept in the parsed fields.
    const auto version = webshell::parse_semver("1.2.3-beta.1+build.5");
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, (webshell::SemVer{1, 2, 3, "beta.1", "build.5"}));
    // In order: too few numbers, too many, a leading zero, letters in place of numbers, and empty
    // text.
    for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "a.b.c", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(webshell::parse_semver(bad));
    }
}

}  // namespace
