#include "core/work_area_fit.hpp"

#include <algorithm>

namespace webshell {
namespace {

// The start of a span of `length` that begins at `preferred` if it can, within [lower, upper).
int start_within(int preferred, int length, int lower, int upper) {
    return std::max(lower, std::min(preferred, upper - length));
}

}  // namespace

bool has_maximized_geometry(const ScreenRect& frame, PixelSize client, const ScreenRect& work_area,
                            PixelSize minimum) {
    const bool framed = frame.width > client.width || frame.height > client.height;
    const auto spans = [](int frame_length, int area_length, int client_length, int minimum_length) {
        return frame_length == area_length || (frame_length > area_length && client_length == minimum_length);
    };
    return framed && frame.x == work_area.x && frame.y == work_area.y &&
           spans(frame.width, work_area.width, client.width, minimum.width) &&
           spans(frame.height, work_area.height, client.height, minimum.height);
}

FrameRequest frame_covering(const ScreenRect& work_area, const ScreenRect& monitor, PixelSize decorations,
                            PixelSize minimum) {
    const PixelSize client{std::max(work_area.width - decorations.width, minimum.width),
                           std::max(work_area.height - decorations.height, minimum.height)};
    return FrameRequest{
        .x = start_within(work_area.x, client.width + decorations.width, monitor.x, monitor.x + monitor.width),
        .y = start_within(work_area.y, client.height + decorations.height, monitor.y, monitor.y + monitor.height),
        .client = client,
    };
}

std::optional<FrameRequest> WorkAreaFit::next(const ScreenRect& frame, PixelSize client, const ScreenRect& work_area,
                                              const ScreenRect& monitor) {
    if (placed_) return std::nullopt;
    const PixelSize decorations{frame.width - client.width, frame.height - client.height};
    if (decorations.width < 0 || decorations.height < 0) return std::nullopt;

    const FrameRequest wanted = frame_covering(work_area, monitor, decorations, minimum_);
    if (frame.x == wanted.x && frame.y == wanted.y && client == wanted.client) {
        // Only the answer to the last request settles the window: before any request this may
        // be the maximized geometry that the window manager is about to leave, and a reading
        // taken while an earlier request was being answered may mix old and new figures.
        placed_ = last_request_ == wanted;
        return std::nullopt;
    }
    const Observed now{frame, client};
    if (last_request_ == wanted && observed_at_last_request_ == now) return std::nullopt;
    last_request_ = wanted;
    observed_at_last_request_ = now;
    return wanted;
}

}  // namespace webshell
