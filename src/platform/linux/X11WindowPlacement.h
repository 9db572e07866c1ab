#pragma once

#include "platform/WindowPlacement.h"

#include <QRect>
#include <QWindow>

#include <chrono>
#include <optional>

// Talks to the X11 window manager about a window's frame. All sizes are in
// device pixels; every function returns nothing when not running on xcb.
namespace X11WindowPlacement {

// Asking the window manager by _NET_REQUEST_FRAME_EXTENTS what frame it will put around
// an unmapped window, in two steps, so that other work can go on meanwhile.
enum class FrameRequest
{
    Sent,            // the answer is to come in _NET_FRAME_EXTENTS
    NoWindowManager, // nobody will put a frame around the window
    Unanswerable,    // the manager does not offer the request, or not on xcb
};
FrameRequest SendFrameExtentsRequest(WId window);
// Waits at most `timeout` for the answer to a request that was sent; nothing when
// none came.
std::optional<FrameExtents> AwaitFrameExtents(WId window, std::chrono::milliseconds timeout);

// Both steps at once: what frame the window manager will put around the (unmapped)
// window, waiting at most `timeout` for the answer. Nothing when the manager does not
// offer the request or does not answer in time; zero extents when no window manager
// runs at all.
std::optional<FrameExtents> RequestFrameExtents(WId window, std::chrono::milliseconds timeout);

// Where the window and its frame really are on the screen now, as the server sees it.
struct OnScreen
{
    QRect client;
    QRect frame;
};
std::optional<OnScreen> Geometry(WId window);

} // namespace X11WindowPlacement
