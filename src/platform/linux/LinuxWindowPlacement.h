#pragma once

#include "platform/WindowPlacement.h"
#include "platform/linux/X11WindowPlacement.h"

#include <QPointer>
#include <QWidget>

// Placing the main window on a Linux desktop: on X11 centred before it is mapped, with
// the frame asked for ahead; on Wayland left to the compositor.
class LinuxWindowPlacement final : public WindowPlacement
{
public:
    void AnticipateFrame(QWidget &window) override;
    void ShowCentred(QWidget &window) override;

    // The request sent for a window while its contents were still being built.
    struct Anticipation
    {
        QPointer<QWidget> window;
        WId native = 0; // a change of flags recreates it, and the answer is for the old one
        X11WindowPlacement::FrameRequest request = X11WindowPlacement::FrameRequest::Unanswerable;
    };

private:
    Anticipation anticipation_;
};
