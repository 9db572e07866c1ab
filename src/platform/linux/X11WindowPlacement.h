#pragma once

#include "platform/WindowPlacement.h"

#include <QRect>
#include <QWindow>

#include <chrono>
#include <optional>

// Talks to the X11 window manager about a window's frame. All sizes are in
// device pixels; every function returns nothing when not running on xcb.
namespace X11WindowPlacement {

// Asks the window manager what frame it will put around the (unmapped) window,
// by _NET_REQUEST_FRAME_EXTENTS, and waits at most `timeout` for the answer in
// _NET_FRAME_EXTENTS. Nothing when the manager does not offer the request or
// does not answer in time; zero extents when no window manager runs at all.
std::optional<FrameExtents> RequestFrameExtents(WId window, std::chrono::milliseconds timeout);

// Where the window and its frame really are on the screen now, as the server sees it.
struct OnScreen
{
    QRect client;
    QRect frame;
};
std::optional<OnScreen> Geometry(WId window);

} // namespace X11WindowPlacement
