#pragma once

#include "platform/ShutdownNotice.h"

#include <windows.h>

#include <shellapi.h>

// The shutdown's notice as a balloon (Windows 10 and 11 show it as a toast) from a
// notification icon of its own: a hidden window of ours with the icon IconId, so that it
// never touches the form's icon. The icon is added with the balloon when the notice
// shows and deleted when it is withdrawn. A balloon has no actions: a click on it, or on
// its icon, answers Clicked, and the form's button does the cancelling.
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

    // The Shell_NotifyIconW calls, for tests to record: NIM_ADD or NIM_DELETE and the
    // record passed.
    using ShellCall = BOOL (*)(DWORD message, NOTIFYICONDATAW *data);
    void SetShellCall(ShellCall call) { shell_ = call; }
    // The window that the icon's callback messages go to (null until the first notice).
    HWND Window() const { return window_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    NOTIFYICONDATAW Record(bool balloon) const;

    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbarCreated_ = 0;
    bool shown_ = false;
    QString summary_;
    QString body_;
    ShellCall shell_;
};
