#pragma once

#include "platform/NotifyIcon.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// The notification icon through Shell_NotifyIconW, as the window's own: its identifier,
// callback message and tip come from the record, the callback message arrives at the
// window and is handed to the record's callback with its two parameters. The icon is
// added again when Explorer starts anew ("TaskbarCreated"), and follows its form to a new
// native window when Qt makes one. An add that Explorer refuses (busy, or not ready yet
// at log-on) is tried again at "TaskbarCreated" and at each IsAvailable(). The picture
// is drawn again for a new scale (WM_DPICHANGED, and at "TaskbarCreated").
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

    // The Shell_NotifyIconW calls, for tests to record: NIM_ADD, NIM_MODIFY or
    // NIM_DELETE and the record passed.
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
        UINT dpi = 0;                   // the scale that handle was drawn for
        bool shown = false;             // Explorer took the add
        bool tried = false;             // an add went to this Explorer for this window
        std::uint64_t missingSince = 0; // since when it is due and not shown
        std::uint64_t serial = 0;       // tells it from an icon added in its place later
    };
    using Key = std::pair<const QWidget *, UINT>;
    NOTIFYICONDATAW Record(const Icon &icon) const;
    // Shell_NotifyIconW waits for Explorer, and meanwhile the window's messages arrive:
    // the icon's own callback may delete it, so each call is followed by a new look-up
    // (null: the icon is gone), and loops go over a copy of the keys.
    Icon *Find(const Key &key, std::uint64_t serial);
    std::vector<Key> KeysWhere(const std::function<bool(const Icon &)> &which) const;
    void Show(const Key &key);
    void MoveTo(const Key &key, HWND window);
    void Redraw(const Key &key);

    std::map<Key, Icon> icons_;
    std::uint64_t serials_ = 0;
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
