#include "WindowsNotifyIcon.h"

#include <QCoreApplication>
#include <QCursor>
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

// The application icon as Explorer asks for it, at the system's small icon size: the
// executable's own icon resource, else the window icon the record carries.
HICON LoadTrayIcon(const NotifyIconData &data)
{
    const int cx = GetSystemMetrics(SM_CXSMICON);
    const int cy = GetSystemMetrics(SM_CYSMICON);
    if (auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1",
                                                  IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR)))
        return icon;
    if (data.icon.isNull())
        return nullptr;
    return data.icon.pixmap(QSize(cx, cy)).toImage().toHICON();
}

} // namespace

HWND WindowHandle(QWidget *widget)
{
    return widget ? reinterpret_cast<HWND>(widget->window()->winId()) : nullptr;
}

WindowsNotifyIcon::WindowsNotifyIcon()
    : taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")), shell_(CallShell),
      taskbar_(TaskbarPresent), clock_(Milliseconds)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowsNotifyIcon::~WindowsNotifyIcon()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    for (auto &[key, icon] : icons_) {
        NOTIFYICONDATAW record = Record(key.first, icon);
        shell_(NIM_DELETE, &record);
        if (icon.handle)
            DestroyIcon(icon.handle);
    }
}

NOTIFYICONDATAW WindowsNotifyIcon::Record(HWND window, const Icon &icon) const
{
    NOTIFYICONDATAW record{};
    record.cbSize = sizeof(record);
    record.hWnd = window;
    record.uID = icon.data.id;
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = icon.data.callbackMessage;
    record.hIcon = icon.handle;
    const std::wstring tip = icon.data.tip.toStdWString();
    const size_t n = std::min(tip.size(), std::size(record.szTip) - 1);
    std::copy_n(tip.begin(), n, record.szTip);
    return record;
}

void WindowsNotifyIcon::Add(const NotifyIconData &data)
{
    const HWND window = WindowHandle(data.window);
    const Key key{window, data.id};
    if (!window || icons_.count(key))
        return; // already there: Windows would refuse a second add
    Icon icon{data, LoadTrayIcon(data)};
    NOTIFYICONDATAW record = Record(window, icon);
    shell_(NIM_ADD, &record);
    // An elevated program still hears Explorer's restart.
    ChangeWindowMessageFilterEx(window, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    icons_.emplace(key, std::move(icon));
}

void WindowsNotifyIcon::Delete(const NotifyIconData &data)
{
    const HWND window = WindowHandle(data.window);
    const auto it = icons_.find({window, data.id});
    if (it == icons_.end())
        return;
    NOTIFYICONDATAW record = Record(window, it->second);
    shell_(NIM_DELETE, &record);
    if (it->second.handle)
        DestroyIcon(it->second.handle);
    icons_.erase(it);
}

bool WindowsNotifyIcon::IsAvailable()
{
    const std::uint64_t now = clock_();
    if (taskbar_()) {
        taskbarSeen_ = true;
        taskbarSeenAt_ = now;
        return true;
    }
    // Gone for a moment: Explorer restarting. Gone for longer: no way back to a hidden
    // window but its own.
    return taskbarSeen_ && now - taskbarSeenAt_ < RestartGraceMs;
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
        for (auto &[key, icon] : icons_) {
            if (key.first != msg->hwnd)
                continue;
            NOTIFYICONDATAW record = Record(key.first, icon);
            shell_(NIM_ADD, &record);
        }
        return false;
    }
    for (auto &[key, icon] : icons_) {
        if (key.first != msg->hwnd || msg->message != icon.data.callbackMessage ||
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
