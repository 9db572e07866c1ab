// Placing the main window on Windows: the frame that Windows will draw is known before
// the window is shown, so the frame is centred at once.
#include "WindowsWindowPlacement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

void WindowsWindowPlacement::ShowCentred(QWidget &window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || window.isVisible()) {
        window.show();
        return;
    }
    SettleSizeOn(window, screen);
    window.winId(); // creates the native window, still hidden, with its frame
    const QMargins m = window.windowHandle()->frameMargins();
    const FrameExtents extents{m.left(), m.right(), m.top(), m.bottom()};
    window.setGeometry(CentredClientRect(screen->availableGeometry(), window.size(), extents));
    window.show();
}

void WindowsWindowPlacement::AnticipateFrame(QWidget &)
{
    // Windows knows the frame before the window is shown: nothing to ask ahead.
}
