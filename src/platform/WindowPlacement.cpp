/*
 * Settles a window's size from its layout before it is shown, and turns a client size and frame
 * extents into a position.
 */
#include "platform/WindowPlacement.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>

QRect CentredClientRect(const QRect &area, const QSize &client, const FrameExtents &frame)
{
    const int frameWidth = frame.left + client.width() + frame.right;
    const int frameHeight = frame.top + client.height() + frame.bottom;
    const int frameX = area.x() + std::max(0, (area.width() - frameWidth) / 2);
    // For a frame 740 high in an area 700 high, half the difference is -20, which max raises to 0.
    const int frameY = area.y() + std::max(0, (area.height() - frameHeight) / 2);
    return QRect(QPoint(frameX + frame.left, frameY + frame.top), client);
}

void SettleSizeOn(QWidget &window, QScreen *screen)
{
    window.setScreen(screen);
    window.ensurePolished();
    if (QLayout *layout = window.layout())
        layout->activate();
    if (!window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();
        // adjustSize() sets this attribute by resizing; cleared again, the size does not count as
        // explicit and Qt may still adjust it on showing.
        window.setAttribute(Qt::WA_Resized, false);
    }
}
