#include "WindowsNotifyIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QWidget>

#include <algorithm>

namespace {

BOOL CallShell(DWORD message, NOTIFYICONDATAW *data)
{
    return Shell_NotifyIconW(message, data);
}

// Explorer's taskbar, which holds the notification area.
bool TaskbarPresent()
{
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

std::uint64_t Milliseconds()
{
    return GetTickCount64();
}

// The scale that the icon is drawn at: that of the taskbar's monitor, where the
// notification area is, else the window's own. Not GetSystemMetrics' size, which in a
// per-monitor-aware process is the primary monitor's as it was at the start.
UINT IconDpi(HWND window)
{
    if (const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr))
        if (const UINT dpi = GetDpiForWindow(taskbar))
            return dpi;
    const UINT dpi = window ? GetDpiForWindow(window) : 0;
    return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The application icon at the small icon size for a scale: the executable's own icon
// resource, else the window icon the record carries.
HICON LoadTrayIcon(const NotifyIconData &data, UINT dpi)
{
    const int cx = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    const int cy = GetSystemMetricsForDpi(SM_CYSMICON, dpi);
    if (auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1",
                                                  IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR)))
        return icon;
    if (data.icon.isNull())
        return nullptr;
    // In pixels, whatever Qt's own scale; a smaller picture is scaled up.
    QImage image = data.icon.pixmap(QSize(cx, cy), 1.0).toImage();
    if (image.size() != QSize(cx, cy))
        image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.toHICON();
}

} // namespace

HWND WindowHandle(QWidget *widget)
{
    return widget ? reinterpret_cast<HWND>(widget->window()->winId()) : nullptr;
}

WindowsNotifyIcon::WindowsNotifyIcon()
    : taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")), shell_(CallShell),
      taskbar_(TaskbarPresent), clock_(Milliseconds), dpi_(IconDpi)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowsNotifyIcon::~WindowsNotifyIcon()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (auto &[key, icon] : icons_) {
        NOTIFYICONDATAW record = Record(icon);
        shell_(NIM_DELETE, &record);
        if (icon.handle)
            DestroyIcon(icon.handle);
        if (icon.form)
            icon.form->removeEventFilter(this);
    }
}

NOTIFYICONDATAW WindowsNotifyIcon::Record(const Icon &icon) const
{
    NOTIFYICONDATAW record{};
    record.cbSize = sizeof(record);
    record.hWnd = icon.window;
    record.uID = icon.data.id;
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = icon.data.callbackMessage;
    record.hIcon = icon.handle;
    const std::wstring tip = icon.data.tip.toStdWString();
    const size_t n = std::min(tip.size(), std::size(record.szTip) - 1);
    std::copy_n(tip.begin(), n, record.szTip);
    return record;
}

void WindowsNotifyIcon::Show(Icon &icon)
{
    NOTIFYICONDATAW record = Record(icon);
    const bool wasShown = icon.shown;
    icon.shown = icon.window && shell_(NIM_ADD, &record);
    if (wasShown && !icon.shown)
        icon.missingSince = clock_();
}

void WindowsNotifyIcon::MoveTo(Icon &icon, HWND window)
{
    if (window == icon.window)
        return;
    if (icon.shown) {
        // The old window may be gone already; Explorer knows the icon by its handle.
        NOTIFYICONDATAW record = Record(icon);
        shell_(NIM_DELETE, &record);
    }
    if (icon.handle)
        DestroyIcon(icon.handle);
    icon.window = window;
    // The new window may be on another monitor.
    icon.handle = LoadTrayIcon(icon.data, dpi_(window));
    // An elevated program still hears Explorer's restart.
    ChangeWindowMessageFilterEx(window, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    Show(icon);
}

void WindowsNotifyIcon::Add(const NotifyIconData &data)
{
    const Key key{data.window, data.id};
    if (!data.window || icons_.count(key))
        return; // already there: Windows would refuse a second add
    Icon &icon = icons_[key];
    icon.data = data;
    icon.form = data.window->window();
    icon.missingSince = clock_();
    // Qt makes a new native window for the form at times (a new parent, another kind of
    // surface): the icon moves with it.
    icon.form->installEventFilter(this);
    MoveTo(icon, WindowHandle(data.window));
}

void WindowsNotifyIcon::Delete(const NotifyIconData &data)
{
    const auto it = icons_.find({data.window, data.id});
    if (it == icons_.end())
        return;
    Icon &icon = it->second;
    NOTIFYICONDATAW record = Record(icon);
    shell_(NIM_DELETE, &record);
    if (icon.handle)
        DestroyIcon(icon.handle);
    const QPointer<QWidget> form = icon.form;
    icons_.erase(it);
    if (form && std::none_of(icons_.begin(), icons_.end(),
                             [&](const auto &entry) { return entry.second.form == form; }))
        form->removeEventFilter(this);
}

bool WindowsNotifyIcon::eventFilter(QObject *watched, QEvent *event)
{
    // Also sent with no window while Qt changes it; the new one follows.
    if (event->type() == QEvent::WinIdChange) {
        const auto window =
            reinterpret_cast<HWND>(static_cast<QWidget *>(watched)->internalWinId());
        for (auto &[key, icon] : icons_)
            if (icon.form == watched && window)
                MoveTo(icon, window);
    }
    return false;
}

bool WindowsNotifyIcon::IsAvailable()
{
    const std::uint64_t now = clock_();
    if (!taskbar_()) {
        // Gone for a moment: Explorer restarting. Gone for longer: no way back to a
        // hidden window but its own.
        return taskbarSeen_ && now - taskbarSeenAt_ < RestartGraceMs;
    }
    taskbarSeen_ = true;
    taskbarSeenAt_ = now;
    // Asked once a second while a window is hidden: a refused icon is asked for again,
    // and one refused for as long as a restart may take leaves its window unreachable.
    bool reachable = true;
    for (auto &[key, icon] : icons_) {
        if (icon.shown)
            continue;
        Show(icon);
        if (!icon.shown && now - icon.missingSince >= RestartGraceMs)
            reachable = false;
    }
    return reachable;
}

QPoint WindowsNotifyIcon::PointerPosition()
{
    // GetCursorPos, in Qt's device-independent pixels of the screen the pointer is on
    // (each monitor has its own scale).
    return QCursor::pos();
}

void WindowsNotifyIcon::PopupMenu(QMenu &menu, QPoint at)
{
    if (menu.isVisible())
        return;
    menu.popup(at);
    // Without the foreground a menu opened from the notification area stays open when
    // the user clicks elsewhere.
    SetForegroundWindow(reinterpret_cast<HWND>(menu.winId()));
}

bool WindowsNotifyIcon::nativeEventFilter(const QByteArray &eventType, void *message,
                                          qintptr *result)
{
    // A posted message passes the filters twice: as the loop takes it (no result to
    // set) and in the window procedure. Only the window procedure's pass, which sent
    // messages take as well, is handled.
    if (eventType != "windows_generic_MSG" || !result)
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message == taskbarCreated_ && taskbarCreated_) {
        // A new Explorer: every icon is gone, shown or refused before.
        for (auto &[key, icon] : icons_) {
            if (icon.window != msg->hwnd)
                continue;
            icon.shown = false;
            icon.missingSince = clock_();
            Show(icon);
        }
        return false;
    }
    for (auto &[key, icon] : icons_) {
        if (icon.window != msg->hwnd || msg->message != icon.data.callbackMessage ||
            UINT(msg->wParam) != key.second)
            continue;
        if (!icon.data.callback)
            return false;
        // A copy: the callback may delete this very icon.
        const auto callback = icon.data.callback;
        TMessage m{msg->message, msg->wParam, msg->lParam, 0};
        callback(m);
        *result = m.Result;
        return true;
    }
    return false;
}
