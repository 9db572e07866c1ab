#include "WindowsShutdownNotice.h"

#include "WindowsIcons.h"

#include <QGuiApplication>
#include <QIcon>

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

} // namespace

WindowsShutdownNotice::WindowsShutdownNotice()
    : taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")), shell_(CallShell),
      dpi_(NotificationAreaDpi)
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
        ChangeWindowMessageFilterEx(window_, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    }
    Redraw();
    summary_ = summary;
    body_ = body;
    wanted_ = true;
    NOTIFYICONDATAW record = Record(true);
    shown_ = shell_(NIM_ADD, &record);
    if (!shown_)
        SetTimer(window_, RetryTimer, RetryMs, nullptr);
}

void WindowsShutdownNotice::Retry()
{
    KillTimer(window_, RetryTimer);
    if (!wanted_ || shown_)
        return;
    NOTIFYICONDATAW record = Record(true);
    shown_ = shell_(NIM_ADD, &record) || shell_(NIM_MODIFY, &record);
}

bool WindowsShutdownNotice::Redraw()
{
    const UINT dpi = dpi_(window_);
    if (icon_ && dpi == iconDpi_)
        return false;
    if (icon_)
        DestroyIcon(icon_); // Explorer keeps a copy of its own
    icon_ = LoadSmallIcon(dpi, QGuiApplication::windowIcon());
    iconDpi_ = dpi;
    return true;
}

void WindowsShutdownNotice::Withdraw()
{
    // Also when Explorer refused it: a busy Explorer may have made the add after all.
    if (!std::exchange(wanted_, false))
        return;
    shown_ = false;
    KillTimer(window_, RetryTimer);
    NOTIFYICONDATAW record = Record(false);
    shell_(NIM_DELETE, &record);
}

LRESULT CALLBACK WindowsShutdownNotice::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam)
{
    auto *self =
        reinterpret_cast<WindowsShutdownNotice *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == self->taskbarCreated_ && self->wanted_) {
        // Explorer started anew, maybe at a new scale: the icon comes back, without
        // repeating a balloon that was shown.
        self->Redraw();
        NOTIFYICONDATAW record = self->Record(!self->shown_);
        self->shown_ = self->shell_(NIM_ADD, &record) || self->shown_;
        return 0;
    }
    if (message == WM_DPICHANGED) {
        if (self->Redraw() && self->shown_) {
            NOTIFYICONDATAW record = self->Record(false);
            self->shell_(NIM_MODIFY, &record);
        }
        return 0;
    }
    if (message == WM_TIMER && wParam == RetryTimer) {
        self->Retry();
        return 0;
    }
    if (message == CallbackMessage) {
        if (UINT(wParam) == IconId && self->wanted_ &&
            (lParam == NIN_BALLOONUSERCLICK || lParam == WM_LBUTTONUP))
            self->Answered(Answer::Clicked);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
