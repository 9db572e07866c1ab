#pragma once

#include "platform/NotifyIcon.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <map>
#include <utility>

// The notification icon through Shell_NotifyIconW, as the window's own: its identifier,
// callback message and tip come from the record, the callback message arrives at the
// window and is handed to the record's callback with its two parameters. The icon is
// added again when Explorer starts anew ("TaskbarCreated"), and follows its form to a new
// native window when Qt makes one. An add that Explorer refuses (busy, or not ready yet
// at log-on) is tried again at "TaskbarCreated" and at each IsAvailable().
class WindowsNotifyIcon final : public QObject, public NotifyIcon, public QAbstractNativeEventFilter
{
public:
    WindowsNotifyIcon();
    ~WindowsNotifyIcon() override;
    WindowsNotifyIcon(const WindowsNotifyIcon &) = delete;
    WindowsNotifyIcon &operator=(const WindowsNotifyIcon &) = delete;

    void Add(const NotifyIconData &data) override;
    void Delete(const NotifyIconData &data) override;
    // False also when an icon has been refused for RestartGraceMs: its window has no
    // way back then but its own.
    bool IsAvailable() override;
    QPoint PointerPosition() override;
    void PopupMenu(QMenu &menu, QPoint at) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    // The dots per inch that the icon of a window is drawn for, for tests to set.
    using DpiProbe = UINT (*)(HWND window);
    void SetDpiProbe(DpiProbe probe) { dpi_ = probe; }

    // How long a taskbar may be gone, or refuse an icon, and still count as Explorer
    // (re)starting: the icon then comes back at "TaskbarCreated" or at the next try.
    static constexpr std::uint64_t RestartGraceMs = 30000;

private:
    struct Icon
    {
        NotifyIconData data;
        QPointer<QWidget> form; // the top-level window, whose native window may change
        HWND window = nullptr;  // the native window that Explorer knows the icon by
        HICON handle = nullptr;
        bool shown = false;             // Explorer took the add
        std::uint64_t missingSince = 0; // since when it is due and not shown
    };
    using Key = std::pair<const QWidget *, UINT>;
    NOTIFYICONDATAW Record(const Icon &icon) const;
    void Show(Icon &icon);
    void MoveTo(Icon &icon, HWND window);

    std::map<Key, Icon> icons_;
    UINT taskbarCreated_ = 0;
    ShellCall shell_;
    TaskbarProbe taskbar_;
    Clock clock_;
    DpiProbe dpi_;
    std::uint64_t taskbarSeenAt_ = 0;
    bool taskbarSeen_ = false;
};

// The window handle of a widget's top-level window, created if need be.
HWND WindowHandle(QWidget *widget);
