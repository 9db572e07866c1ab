#pragma once

#include <QRect>
#include <QSize>
#include <Qt>

class QScreen;
class QWidget;

// What the window manager adds around the client area, per side.
struct FrameExtents
{
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    friend bool operator==(const FrameExtents &, const FrameExtents &) = default;
};

// The client rectangle whose frame, with these extents, is centred in the area.
// A frame larger than the area keeps its top-left corner inside it, so the title
// bar stays reachable.
QRect CentredClientRect(const QRect &area, const QSize &client, const FrameExtents &frame);

// Puts a window that is not shown yet on the screen and gives it its final size, so
// that the native window, once created, gets the frame of a fixed-size window.
void SettleSizeOn(QWidget &window, QScreen *screen);

// Placing the main window on the screen, as the system allows.
class WindowPlacement
{
public:
    virtual ~WindowPlacement() = default;

    // Creates the native window of a top-level window whose flags are set, still
    // unmapped, and asks the window manager now what frame it will put around it, so
    // that the window manager works it out while the window's contents are built and
    // ShowCentred finds the answer instead of waiting for it. The window must end up
    // fixed in size. Does nothing where windows are not placed by the program.
    virtual void AnticipateFrame(QWidget &window) = 0;

    // Shows a top-level window for the first time with its frame centred on the
    // primary screen's available area, placed before it is mapped so it does not jump.
    // On Wayland the compositor places windows and the window is simply shown.
    virtual void ShowCentred(QWidget &window) = 0;
};
