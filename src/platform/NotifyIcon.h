#pragma once

// The notification-area icon: an icon with a tip that a window places in the desktop's
// notification area (system tray), and that reports the mouse over it to the window.

#include <QIcon>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>

class QMenu;
class QObject;
class QWidget;

// A window message as its handler receives it: the number, two parameters and the
// result that the handler sets.
struct TMessage
{
    std::uint32_t Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

// The mouse messages that an icon's callback carries in LParam, numbered as on Windows.
namespace TrayMouse {
constexpr std::intptr_t MouseMove = 0x200;
constexpr std::intptr_t LButtonDown = 0x201;
constexpr std::intptr_t LButtonUp = 0x202;
constexpr std::intptr_t LButtonDblClk = 0x203;
constexpr std::intptr_t RButtonDown = 0x204;
constexpr std::intptr_t RButtonUp = 0x205;
constexpr std::intptr_t RButtonDblClk = 0x206;
constexpr std::intptr_t MButtonDown = 0x207;
constexpr std::intptr_t MButtonUp = 0x208;
} // namespace TrayMouse

// Describes one icon. Filled once by its window; the same record serves every add and
// delete, so a delete finds the icon that the add placed.
struct NotifyIconData
{
    QWidget *window = nullptr; // whose icon it is
    std::uint32_t id = 0;      // tells the window's icons apart
    std::uint32_t callbackMessage = 0;
    QIcon icon;
    QString tip;
    // Hosts that draw the icon's menu themselves (StatusNotifierItem) must have it
    // before the user opens it; others leave the menu to the window's own pop-up.
    QMenu *menu = nullptr;
    // Receives {callbackMessage, id, mouse message}; called from the event loop,
    // never from inside the host's own event handling.
    std::function<void(TMessage &)> callback;
};

class NotifyIcon
{
public:
    // What the notification area's host says to a new icon.
    enum class Answer
    {
        Available,
        Unavailable,
        // Not answered within about a second; its answer may still come.
        Silent
    };

    virtual ~NotifyIcon() = default;
    // Results are not reported: a missing host or an icon already gone changes nothing.
    virtual void Add(const NotifyIconData &data) = 0;
    virtual void Delete(const NotifyIconData &data) = 0;
    // Whether a notification area is there now; hosts come and go with the desktop.
    virtual bool IsAvailable() = 0;
    // Asks whether a notification area can take an icon now, as its host answers: from
    // the event loop, or at once where nothing needs asking. A host that has not answered
    // within about a second gets Silent first, then its answer if it comes. Nothing is
    // called once context is gone.
    virtual void AskAvailable(QObject * /*context*/, std::function<void(Answer)> answer)
    {
        answer(IsAvailable() ? Answer::Available : Answer::Unavailable);
    }
    // The mouse pointer's position on the screen.
    virtual QPoint PointerPosition() = 0;
    // Pops up the icon's menu at a screen point, unless the host has shown it already.
    virtual void PopupMenu(QMenu &menu, QPoint at) = 0;
};
