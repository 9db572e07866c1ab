#pragma once

#include <QIcon>

#include <windows.h>

// The scale that notification icons are drawn at: that of the taskbar's monitor, where the
// notification area is, else the window's own. Not GetSystemMetrics' size, which in a
// per-monitor-aware process is the primary monitor's as it was at the start.
UINT NotificationAreaDpi(HWND window);

// The application icon at the small icon size for a scale: the executable's own icon
// resource, else `fallback` (null when neither is there).
HICON LoadSmallIcon(UINT dpi, const QIcon &fallback);
