// Bringing a window that the user cannot resize to cover its monitor's work area.
//
// Such a window is maximized first; a window manager that then drops the maximized state (as
// openbox does once the resize action is taken away) leaves it wherever the normal size put it,
// partly off a screen larger than that size. The window then asks for the covering geometry
// itself, configure event by configure event, until its frame covers the work area.
#pragma once

#include <optional>

namespace webshell {

// A rectangle in screen pixels.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenRect&) const = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;

    bool operator==(const PixelSize&) const = default;
};

// Whether the window manager has given a window its maximized geometry: a frame of its own
// around the client (a window not yet managed has none), lying exactly on the work area, or
// reaching beyond it from its origin only where the client is held at its minimum size. A frame
// that reaches beyond the work area otherwise may be a normal-size window on a small screen.
bool has_maximized_geometry(const ScreenRect& frame, PixelSize client, const ScreenRect& work_area,
                            PixelSize minimum);

// What a window asks of the window manager: where its frame's top-left corner goes and how
// large its client area is.
struct FrameRequest {
    int x = 0;
    int y = 0;
    PixelSize client;

    bool operator==(const FrameRequest&) const = default;
};

// The request whose frame covers `work_area`, given the room the decorations take around the
// client. A client that would come out smaller than `minimum` keeps its minimum size; its frame
// then starts at the work area's origin, moved back as far as it takes to stay on `monitor`.
FrameRequest frame_covering(const ScreenRect& work_area, const ScreenRect& monitor, PixelSize decorations,
                            PixelSize minimum);

class WorkAreaFit {
public:
    explicit WorkAreaFit(PixelSize minimum) : minimum_(minimum) {}

    // Given the frame's rectangle and the client's size as the window has them now, the request
    // to make, if any. None while the frame covers the work area, and none at all once it covers
    // it as the answer to the last request (the window is placed; from then on the user may move
    // it). None while the frame is not known yet (smaller than the client), and none that repeats
    // the last request for the same geometry, so a window manager that is still busy with it, or
    // refuses it, is not asked again and again.
    std::optional<FrameRequest> next(const ScreenRect& frame, PixelSize client, const ScreenRect& work_area,
                                     const ScreenRect& monitor);

    [[nodiscard]] bool placed() const { return placed_; }
    [[nodiscard]] PixelSize minimum() const { return minimum_; }

private:
    struct Observed {
        ScreenRect frame;
        PixelSize client;
        bool operator==(const Observed&) const = default;
    };

    PixelSize minimum_;
    std::optional<FrameRequest> last_request_;
    Observed observed_at_last_request_;
    bool placed_ = false;
};

}  // namespace webshell
