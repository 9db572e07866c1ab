#include "WindowsNotifyIcon.h"

#include "WindowsIcons.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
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

} // namespace

HWND WindowHandle(QWidget *widget)
{
    return widget ? reinterpret_cast<HWND>(widget->window()->winId()) : nullptr;
}

WindowsNotifyIcon::WindowsNotifyIcon()
    : taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")), shell_(CallShell),
      taskbar_(TaskbarPresent), clock_(Milliseconds), dpi_(NotificationAreaDpi)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowsNotifyIcon::~WindowsNotifyIcon()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // Out of the map first: a callback during the deletes finds nothing to delete.
    const std::map<Key, Icon> icons = std::exchange(icons_, {});
    for (const auto &[key, icon] : icons) {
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

WindowsNotifyIcon::Icon *WindowsNotifyIcon::Find(const Key &key, std::uint64_t serial)
{
    const auto it = icons_.find(key);
    return it != icons_.end() && it->second.serial == serial ? &it->second : nullptr;
}

std::vector<WindowsNotifyIcon::Key>
WindowsNotifyIcon::KeysWhere(const std::function<bool(const Icon &)> &which) const
{
    std::vector<Key> keys;
    for (const auto &[key, icon] : icons_)
        if (which(icon))
            keys.push_back(key);
    return keys;
}

void WindowsNotifyIcon::Show(const Key &key)
{
    Icon *icon = &icons_.at(key);
    const std::uint64_t serial = icon->serial;
    const bool wasShown = std::exchange(icon->shown, false);
    if (!icon->window)
        return;
    NOTIFYICONDATAW record = Record(*icon);
    const bool retry = std::exchange(icon->tried, true);
    bool added = shell_(NIM_ADD, &record);
    icon = Find(key, serial);
    if (icon && !added && retry) {
        // A busy Explorer answers an add too late and makes it all the same: then every
        // later add is refused as a second one, while the icon is there to be changed.
        added = shell_(NIM_MODIFY, &record);
        icon = Find(key, serial);
    }
    if (!icon) {
        // Deleted while Explorer took it: the delete may have come first.
        if (added)
            shell_(NIM_DELETE, &record);
        return;
    }
    icon->shown = added;
    if (wasShown && !added)
        icon->missingSince = clock_();
}

void WindowsNotifyIcon::MoveTo(const Key &key, HWND window)
{
    Icon *icon = &icons_.at(key);
    const std::uint64_t serial = icon->serial;
    if (window == icon->window)
        return;
    if (icon->shown) {
        // The old window may be gone already; Explorer knows the icon by its handle.
        NOTIFYICONDATAW record = Record(*icon);
        shell_(NIM_DELETE, &record);
        if (!(icon = Find(key, serial)))
            return;
    }
    if (icon->handle)
        DestroyIcon(icon->handle);
    icon->window = window;
    icon->tried = false;
    // The new window may be on another monitor.
    icon->dpi = dpi_(window);
    icon->handle = LoadSmallIcon(icon->dpi, icon->data.icon);
    // An elevated program still hears Explorer's restart.
    ChangeWindowMessageFilterEx(window, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    Show(key);
}

void WindowsNotifyIcon::Redraw(const Key &key)
{
    Icon *icon = &icons_.at(key);
    const UINT dpi = dpi_(icon->window);
    if (dpi == icon->dpi)
        return;
    const HICON old = std::exchange(icon->handle, LoadSmallIcon(dpi, icon->data.icon));
    icon->dpi = dpi;
    if (icon->shown) {
        NOTIFYICONDATAW record = Record(*icon);
        shell_(NIM_MODIFY, &record);
    }
    // Explorer keeps a copy of its own.
    if (old)
        DestroyIcon(old);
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
    icon.serial = ++serials_;
    // Qt makes a new native window for the form at times (a new parent, another kind of
    // surface): the icon moves with it.
    icon.form->installEventFilter(this);
    MoveTo(key, WindowHandle(data.window));
}

void WindowsNotifyIcon::Delete(const NotifyIconData &data)
{
    // Out of the map first: a callback during the delete finds nothing to delete again.
    auto node = icons_.extract({data.window, data.id});
    if (node.empty())
        return;
    const Icon &icon = node.mapped();
    NOTIFYICONDATAW record = Record(icon);
    shell_(NIM_DELETE, &record);
    if (icon.handle)
        DestroyIcon(icon.handle);
    const QPointer<QWidget> form = icon.form;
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
        if (!window)
            return false;
        for (const Key &key : KeysWhere([&](const Icon &icon) { return icon.form == watched; }))
            if (icons_.count(key))
                MoveTo(key, window);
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
    for (const Key &key : KeysWhere([](const Icon &icon) { return !icon.shown; })) {
        if (!icons_.count(key))
            continue;
        Show(key);
        const auto it = icons_.find(key);
        if (it != icons_.end() && !it->second.shown &&
            now - it->second.missingSince >= RestartGraceMs)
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
    const auto onThisWindow = [&](const Icon &icon) { return icon.window == msg->hwnd; };
    if (msg->message == taskbarCreated_ && taskbarCreated_) {
        // A new Explorer: every icon is gone, shown or refused before. It may come with
        // a new scale, too.
        for (const Key &key : KeysWhere(onThisWindow)) {
            const auto it = icons_.find(key);
            if (it == icons_.end())
                continue;
            it->second.shown = false;
            it->second.tried = false;
            it->second.missingSince = clock_();
            Redraw(key);
            Show(key);
        }
        return false;
    }
    if (msg->message == WM_DPICHANGED) {
        for (const Key &key : KeysWhere(onThisWindow))
            if (icons_.count(key))
                Redraw(key);
        return false; // Qt scales the window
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
