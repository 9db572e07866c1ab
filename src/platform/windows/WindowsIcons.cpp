/*
 * Picks the scale of the notification area and makes the program's small icon at that scale, as a
 * handle the caller owns.
 */
#include "WindowsIcons.h"

#include <QImage>
#include <QPixmap>

UINT NotificationAreaDpi(HWND window)
{
    if (const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr))
        if (const UINT dpi = GetDpiForWindow(taskbar))
            return dpi;
    const UINT dpi = window ? GetDpiForWindow(window) : 0;
    // Zero means no window or a failed query; 96 then stands in, so callers never get 0.
    return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

HICON LoadSmallIcon(UINT dpi, const QIcon &fallback)
{
    const int cx = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    const int cy = GetSystemMetricsForDpi(SM_CYSMICON, dpi);
    // Without LR_SHARED each call makes a new icon, which the caller must free with DestroyIcon.
    if (auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1",
                                                  IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR)))
        return icon;
    if (fallback.isNull())
        return nullptr;
    // In pixels, whatever Qt's own scale; a smaller picture is scaled up.
    QImage image = fallback.pixmap(QSize(cx, cy), 1.0).toImage();
    if (image.size() != QSize(cx, cy))
        image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.toHICON();
}
