#pragma once

#include "platform/ShutdownNotice.h"

#include <windows.h>

#include <shellapi.h>

// The shutdown's notice as a balloon (Windows 10 and 11 show it as a toast) from a
// notification icon of its own: a hidden window of ours with the icon IconId, so that it
// never touches the form's icon. The icon is added with the balloon when the notice
// shows and deleted when it is withdrawn; an add that Explorer refuses (busy) is tried
// once more a second later. The icon is drawn at the notification area's scale, again
// when that changes. A balloon has no actions: a click on it, or on its icon, answers
// Clicked, and the form's button does the cancelling.
class WindowsShutdownNotice final : public ShutdownNotice
{
public:
    WindowsShutdownNotice();
    ~WindowsShutdownNotice() override;
    WindowsShutdownNotice(const WindowsShutdownNotice &) = delete;
    WindowsShutdownNotice &operator=(const WindowsShutdownNotice &) = delete;

    void Show(const QString &summary, const QString &body, const QString &cancelLabel) override;
    void Withdraw() override;

    static constexpr UINT IconId = 101;
    static constexpr UINT CallbackMessage = WM_APP + 1;
    // The timer of the second try, on Window().
    static constexpr UINT_PTR RetryTimer = 1;
    static constexpr UINT RetryMs = 1000;

    // The Shell_NotifyIconW calls, for tests to record: NIM_ADD, NIM_MODIFY or NIM_DELETE
    // and the record passed.
    using ShellCall = BOOL (*)(DWORD message, NOTIFYICONDATAW *data);
    void SetShellCall(ShellCall call) { shell_ = call; }
    // The dots per inch that the icon is drawn for, for tests to set.
    using DpiProbe = UINT (*)(HWND window);
    void SetDpiProbe(DpiProbe probe) { dpi_ = probe; }
    // The window that the icon's callback messages go to (null until the first notice).
    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    NOTIFYICONDATAW Record(bool balloon) const;
    // Draws the icon for the notification area's scale now; false if it was so already.
    bool Redraw();
    // The second try: a busy Explorer may have made the first add after all, and then
    // refuses the next as a second one.
    void Retry();

    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    UINT iconDpi_ = 0;
    UINT taskbarCreated_ = 0;
    bool wanted_ = false; // shown and not withdrawn since
    bool shown_ = false;  // Explorer took the notice, balloon and all
    QString summary_;
    QString body_;
    ShellCall shell_;
    DpiProbe dpi_;
};
