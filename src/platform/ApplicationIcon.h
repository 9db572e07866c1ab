#pragma once

#include <QIcon>
#include <QImage>

// The application icon for the window, the taskbar and the notification area. Each size
// that was rendered by hand-checked drawings (16 to 128 px) is used as it is when the
// device asks for exactly that many pixels; any other size, such as 256 px for a 128 px
// icon on a screen at scale 2, is rendered from the SVG (Qt's SVG image plugin: Debian 12
// libqt6svg6, Debian 13 qt6-svg-plugins), so the icon stays sharp at every scale.
//
// At first the icon offers only its sizes up to 48 px: creating a window hands every
// offered size to the X11 window manager, which reads them all before it maps the
// window, and the larger ones serve task switchers, not the start. OfferEveryIconSize()
// then offers them all, for every copy of the icon; hand the icon to the windows again
// to pass the larger sizes on.
//
// Without the SVG plugin, a size that was not rendered comes from the executable's own
// icon where the system keeps one (SystemPlatform::ExecutableIconImage), else from the
// nearest rendered size, scaled.
using ExecutableIcon = QImage (*)(int side);
QIcon ApplicationIcon(ExecutableIcon executableIcon = nullptr);
void OfferEveryIconSize();

// One of the rendered sizes (16, 24, 32, 48, 64, 72, 96, 128) as its pixels, RGBA bytes
// with straight alpha, as a desktop service takes an image; null for another size. Needs
// no display.
QImage ApplicationIconPixels(int side);
