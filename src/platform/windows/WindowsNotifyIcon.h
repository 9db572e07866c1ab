#pragma once

#include "platform/NotifyIcon.h"

#include <QAbstractNativeEventFilter>

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <map>
#include <utility>

// The notification icon through Shell_NotifyIconW, as the window's own: its identifier,
// callback message and tip come from the record, the callback message arrives at the
// window and is handed to the record's callback with its two parameters. The icon is
// added again when Explorer starts anew ("TaskbarCreated").
class WindowsNotifyIcon final : public NotifyIcon, public QAbstractNativeEventFilter
{
public:
    WindowsNotifyIcon();
    ~WindowsNotifyIcon() override;
    WindowsNotifyIcon(const WindowsNotifyIcon &) = delete;
    WindowsNotifyIcon &operator=(const WindowsNotifyIcon &) = delete;

    void Add(const NotifyIconData &data) override;
    void Delete(const NotifyIconData &data) override;
    bool IsAvailable() override;
    QPoint PointerPosition() override;
    void PopupMenu(QMenu &menu, QPoint at) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The Shell_NotifyIconW calls, for tests to record: NIM_ADD or NIM_DELETE and the
    // record passed.
    using ShellCall = BOOL (*)(DWORD message, NOTIFYICONDATAW *data);
    void SetShellCall(ShellCall call) { shell_ = call; }
    // Whether Explorer's taskbar is there, and the milliseconds since the start, for
    // tests to set.
    using TaskbarProbe = bool (*)();
    using Clock = std::uint64_t (*)();
    void SetTaskbarProbe(TaskbarProbe probe, Clock clock)
    {
        taskbar_ = probe;
        clock_ = clock;
    }

    // How long a taskbar may be gone and still count as Explorer restarting, which
    // Windows does by itself: the icon then comes back at "TaskbarCreated".
    static constexpr std::uint64_t RestartGraceMs = 30000;

private:
    struct Icon
    {
        NotifyIconData data;
        HICON handle = nullptr;
    };
    using Key = std::pair<HWND, UINT>;
    NOTIFYICONDATAW Record(HWND window, const Icon &icon) const;

    std::map<Key, Icon> icons_;
    UINT taskbarCreated_ = 0;
    ShellCall shell_;
    TaskbarProbe taskbar_;
    Clock clock_;
    std::uint64_t taskbarSeenAt_ = 0;
    bool taskbarSeen_ = false;
};

// The window handle of a widget's top-level window, created if need be.
HWND WindowHandle(QWidget *widget);
