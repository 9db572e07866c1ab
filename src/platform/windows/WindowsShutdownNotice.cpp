/*
 * Show stores the two texts, makes the hidden window and the icon handle on first use, and adds
 * the icon with its balloon; window and handle are then kept until destruction. Explorer reports
 * back to WindowProc, which finds its object through the window's user data. Record builds the
 * data for adding, adding again and deleting, so window and identifier agree in all three. The
 * shown_ flag decides whether a delete is sent, a restart answered or a click passed on.
 */
#include "WindowsShutdownNotice.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <string>

namespace {

const wchar_t *const windowClass = L"TikmaraShutdownNotice";

BOOL CallShell(DWORD message, NOTIFYICONDATAW *data)
{
    return Shell_NotifyIconW(message, data);
}

template <size_t N> void CopyText(wchar_t (&to)[N], const QString &text)
{
    const std::wstring wide = text.toStdWString();
    // One place is kept for the zero, so longer text is cut: a body of 300 units leaves 127 in the
    // 128-unit szTip and 255 in the 256-unit szInfo.
    const size_t n = std::min(wide.size(), N - 1);
    std::copy_n(wide.begin(), n, to);
    to[n] = L'\0';
}

// The application icon at the system's small icon size: the executable's own icon
// resource, else the application's window icon.
HICON LoadSmallIcon()
{
    const int cx = GetSystemMetrics(SM_CXSMICON);
    const int cy = GetSystemMetrics(SM_CYSMICON);
    if (auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1",
                                                  IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR)))
        return icon;
    const QIcon icon = QGuiApplication::windowIcon();
    return icon.isNull() ? nullptr : icon.pixmap(QSize(cx, cy)).toImage().toHICON();
}

} // namespace

WindowsShutdownNotice::WindowsShutdownNotice()
    : taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")), shell_(CallShell)
{}

WindowsShutdownNotice::~WindowsShutdownNotice()
{
    // The delete record names window_, so the icon goes before its window does.
    Withdraw();
    if (window_)
        DestroyWindow(window_);
    if (icon_)
        DestroyIcon(icon_);
}

NOTIFYICONDATAW WindowsShutdownNotice::Record(bool balloon) const
{
    NOTIFYICONDATAW record{};
    record.cbSize = sizeof(record);
    record.hWnd = window_;
    record.uID = IconId;
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = CallbackMessage;
    record.hIcon = icon_;
    CopyText(record.szTip, body_);
    if (balloon) {
        record.uFlags |= NIF_INFO;
        CopyText(record.szInfoTitle, summary_);
        CopyText(record.szInfo, body_);
        record.dwInfoFlags = NIIF_WARNING;
    }
    return record;
}

void WindowsShutdownNotice::Show(const QString &summary, const QString &body, const QString &)
{
    // Each Show starts with no icon of ours, so the add below never meets its own identifier still
    // in use.
    Withdraw();
    if (!window_) {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = instance;
        wc.lpszClassName = windowClass;
        RegisterClassExW(&wc); // fails harmlessly when registered before
        // A top-level window that is never shown (a message-only one would not hear
        // Explorer's restart), without a taskbar entry.
        window_ = CreateWindowExW(WS_EX_TOOLWINDOW, windowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, nullptr);
        if (!window_)
            return;
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // If the program runs elevated, Windows would otherwise hold back this message from
        // Explorer, which runs at a lower integrity level.
        ChangeWindowMessageFilterEx(window_, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    }
    if (!icon_)
        icon_ = LoadSmallIcon();
    summary_ = summary;
    body_ = body;
    NOTIFYICONDATAW record = Record(true);
    shell_(NIM_ADD, &record);
    // Set whatever the add returned: a refused icon is tried again at "TaskbarCreated".
    shown_ = true;
}

void WindowsShutdownNotice::Withdraw()
{
    if (!shown_)
        return;
    shown_ = false;
    NOTIFYICONDATAW record = Record(false);
    shell_(NIM_DELETE, &record);
}

LRESULT CALLBACK WindowsShutdownNotice::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam)
{
    auto *self =
        reinterpret_cast<WindowsShutdownNotice *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent while CreateWindowExW is still running arrive before the pointer is stored.
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == self->taskbarCreated_ && self->shown_) {
        // Explorer started anew: the icon comes back, without repeating the balloon.
        NOTIFYICONDATAW record = self->Record(false);
        self->shell_(NIM_ADD, &record);
        return 0;
    }
    if (message == CallbackMessage) {
        // No NIM_SETVERSION is sent, so wParam is the whole identifier and lParam the whole event;
        // version 4 packs them differently.
        if (UINT(wParam) == IconId && self->shown_ &&
            (lParam == NIN_BALLOONUSERCLICK || lParam == WM_LBUTTONUP))
            self->Answered(Answer::Clicked);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
