#include "core/work_area_fit.hpp"

#include <gtest/gtest.h>

namespace {

using webshell::frame_covering;
using webshell::FrameRequest;
using webshell::has_maximized_geometry;
using webshell::PixelSize;
using webshell::ScreenRect;
using webshell::WorkAreaFit;

constexpr PixelSize kMinimum{1280, 720};
// openbox's frame around a window that is not maximized: 1 px borders and a 20 px title bar.
constexpr PixelSize kOpenboxFrame{2, 21};

struct CoverCase {
    const char* name;
    ScreenRect work_area;
    ScreenRect monitor;
    FrameRequest expected;
};

TEST(FrameCovering, FillsTheWorkAreaAndStaysOnTheMonitor) {
    const CoverCase cases[] = {
        {"1366x768", {0, 0, 1366, 768}, {0, 0, 1366, 768}, {0, 0, {1364, 747}}},
        {"2560x1440", {0, 0, 2560, 1440}, {0, 0, 2560, 1440}, {0, 0, {2558, 1419}}},
        {"3840x2160", {0, 0, 3840, 2160}, {0, 0, 3840, 2160}, {0, 0, {3838, 2139}}},
        {"screen margins at the top and left", {50, 30, 1870, 1050}, {0, 0, 1920, 1080}, {50, 30, {1868, 1029}}},
        {"dock along the bottom", {0, 0, 1920, 1040}, {0, 0, 1920, 1080}, {0, 0, {1918, 1019}}},
        {"second monitor", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}, {1920, 0, {2558, 1419}}},
        // The minimum does not fit below a 40 px top panel: the frame moves up over the panel
        // rather than off the bottom of the screen.
        {"minimum taller than the work area", {0, 40, 1366, 728}, {0, 0, 1366, 768}, {0, 27, {1364, 720}}},
        // A monitor smaller than the minimum: the top-left corner stays on it.
        {"monitor smaller than the minimum", {0, 0, 1024, 600}, {0, 0, 1024, 600}, {0, 0, {1280, 720}}},
        {"monitor to the left, smaller than the minimum", {-1024, 0, 1024, 600}, {-1024, 0, 1024, 600},
         {-1024, 0, {1280, 720}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_covering(c.work_area, c.monitor, kOpenboxFrame, kMinimum), c.expected);
    }
}

constexpr ScreenRect kScreen{0, 0, 2560, 1440};
constexpr FrameRequest kCovering{0, 0, {2558, 1419}};

TEST(MaximizedGeometry, IsAFrameOfItsOwnOnTheWorkAreaUnlessHeldAtTheMinimumSize) {
    struct Case {
        const char* name;
        ScreenRect frame;
        PixelSize client;
        ScreenRect work_area;
        bool maximized;
    };
    const Case cases[] = {
        {"openbox's maximized frame: a title bar, no border", {0, 0, 2560, 1440}, {2560, 1421}, kScreen, true},
        {"maximized beside panels", {40, 24, 1310, 744}, {1310, 725}, {40, 24, 1310, 744}, true},
        {"not managed yet, normal size on a screen of that size", {0, 0, 1920, 1080}, {1920, 1080},
         {0, 0, 1920, 1080}, false},
        {"framed at normal size, reaching beyond a small screen", {-277, -167, 1922, 1103}, {1920, 1080},
         {0, 0, 1366, 768}, false},
        {"framed at normal size on a large screen", {320, 168, 1922, 1103}, {1920, 1080}, kScreen, false},
        {"framed at normal size at the origin of a small screen", {0, 0, 1922, 1101}, {1920, 1080},
         {0, 0, 1366, 768}, false},
        // A 40 px top panel leaves 728 px, less than the 720 px minimum and the title bar.
        {"maximized at the minimum height below a panel", {0, 40, 1366, 739}, {1366, 720},
         {0, 40, 1366, 728}, true},
        {"at the minimum height but not at the work area's origin", {0, 29, 1366, 739}, {1366, 720},
         {0, 40, 1366, 728}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_maximized_geometry(c.frame, c.client, c.work_area, kMinimum), c.maximized);
    }
}

// Readings taken when openbox, on a 2560x1440 screen, drops the maximized state of a window
// whose normal size is 1920x1080: the state changes first, the frame follows, and a reading
// can mix the client's new position with the decorations of the maximized frame.
TEST(WorkAreaFit, AsksOnceForEachGeometryUntilAnAnswerCoversTheWorkArea) {
    WorkAreaFit fit(kMinimum);
    EXPECT_EQ(fit.next({0, 0, 1, 1}, {1920, 1080}, kScreen, kScreen), std::nullopt) << "frame not known yet";
    EXPECT_EQ(fit.next({0, 0, 2560, 1440}, {2560, 1421}, kScreen, kScreen), std::nullopt)
        << "still the maximized geometry";
    EXPECT_FALSE(fit.placed());

    const ScreenRect mixed{321, 169, 2560, 1440};
    EXPECT_EQ(fit.next(mixed, {2560, 1421}, kScreen, kScreen), (FrameRequest{0, 0, {2560, 1421}}));
    const ScreenRect off_screen{320, 168, 2562, 1442};
    EXPECT_EQ(fit.next(off_screen, {2560, 1421}, kScreen, kScreen), kCovering);
    EXPECT_EQ(fit.next(off_screen, {2560, 1421}, kScreen, kScreen), std::nullopt) << "asked already";

    // Moved, not yet resized: the window manager may have handled only part of the request.
    const ScreenRect moved{0, 0, 2562, 1442};
    EXPECT_EQ(fit.next(moved, {2560, 1421}, kScreen, kScreen), kCovering);
    EXPECT_EQ(fit.next(moved, {2560, 1421}, kScreen, kScreen), std::nullopt);
    EXPECT_FALSE(fit.placed());

    EXPECT_EQ(fit.next({0, 0, 2560, 1440}, {2558, 1419}, kScreen, kScreen), std::nullopt);
    EXPECT_TRUE(fit.placed());
    EXPECT_EQ(fit.next({400, 300, 2560, 1440}, {2558, 1419}, kScreen, kScreen), std::nullopt)
        << "the user moved the placed window";
}

// A reading taken while the window manager answers the first request: the new client size
// with the old frame, so the decorations seem 4 px wider and 2 px taller than they are.
TEST(WorkAreaFit, OnlyTheAnswerToTheLastRequestPlacesTheWindow) {
    const ScreenRect work_area{40, 24, 2504, 1416};
    const FrameRequest covering{40, 24, {2502, 1395}};
    WorkAreaFit fit(kMinimum);
    ASSERT_EQ(fit.next({332, 180, 2506, 1418}, {2504, 1397}, work_area, kScreen), covering);
    const FrameRequest misled{40, 24, {2500, 1393}};
    ASSERT_EQ(fit.next({40, 24, 2506, 1418}, {2502, 1395}, work_area, kScreen), misled);

    // The first answer covers the work area, but the second request is still on its way.
    EXPECT_EQ(fit.next({40, 24, 2504, 1416}, {2502, 1395}, work_area, kScreen), std::nullopt);
    EXPECT_FALSE(fit.placed());
    EXPECT_EQ(fit.next({40, 24, 2502, 1414}, {2500, 1393}, work_area, kScreen), covering);
    EXPECT_EQ(fit.next({40, 24, 2504, 1416}, {2502, 1395}, work_area, kScreen), std::nullopt);
    EXPECT_TRUE(fit.placed());
}

TEST(WorkAreaFit, NewDecorationsOrANewWorkAreaMakeANewRequest) {
    WorkAreaFit fit(kMinimum);
    const ScreenRect frame{320, 180, 2562, 1442};
    ASSERT_EQ(fit.next(frame, {2560, 1421}, kScreen, kScreen), kCovering);
    // A dock appeared along the bottom before the window manager answered.
    const ScreenRect above_dock{0, 0, 2560, 1400};
    EXPECT_EQ(fit.next(frame, {2560, 1421}, above_dock, kScreen), (FrameRequest{0, 0, {2558, 1379}}));
    // The window manager put the decorations back as they are while maximized.
    EXPECT_EQ(fit.next({320, 180, 2560, 1441}, {2560, 1421}, above_dock, kScreen),
              (FrameRequest{0, 0, {2560, 1380}}));
}

}  // namespace
