#pragma once

#include "platform/WindowPlacement.h"

// Placing the main window on Windows, which knows the frame before the window is shown.
class WindowsWindowPlacement final : public WindowPlacement
{
public:
    void AnticipateFrame(QWidget &window) override;
    void ShowCentred(QWidget &window) override;
};
