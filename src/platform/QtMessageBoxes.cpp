#include "QtMessageBoxes.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace {

// Whether a box blocks this visible top-level window. Not the notification icon's own
// window: on an XEmbed tray it is a top-level window of ours that the window manager
// never sees (it lives inside the host's panel), and its clicks must keep reaching the
// form while a box is open.
bool BlockedByBox(const QWidget *window)
{
    return !window->windowFlags().testFlag(Qt::BypassWindowManagerHint);
}

// Keeps the windows that were visible when a box opened from taking mouse and keyboard
// input until it closes. Qt's application modality would also block a window shown
// while the box is open, and disabling the windows would grey out every control behind
// the box, so input is refused here instead. Everything else (painting, timers, the
// notification icon) goes on.
class InputBlocker final : public QObject
{
public:
    explicit InputBlocker(QWidget *box) : box_(box)
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window != box && window->isVisible() && BlockedByBox(window))
                blocked_.append(window);
        qApp->installEventFilter(this);
    }
    ~InputBlocker() override { qApp->removeEventFilter(this); }
    InputBlocker(const InputBlocker &) = delete;
    InputBlocker &operator=(const InputBlocker &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType() || !IsBlocked(static_cast<QWidget *>(watched)->window()))
            return false;
        switch (event->type()) {
        case QEvent::WindowActivate:
            // Activated all the same (a window manager that focuses on click, Qt's own
            // modality having kept the click from the window): the box comes forward.
            if (box_ && static_cast<QWidget *>(watched)->isWindow())
                QTimer::singleShot(0, box_, [box = box_] {
                    if (box && box->isVisible()) {
                        box->raise();
                        box->activateWindow();
                    }
                });
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A click on a blocked window brings the box forward instead.
            if (box_) {
                box_->raise();
                box_->activateWindow();
            }
            return true;
        case QEvent::ShortcutOverride:
            // Accepted, so that no shortcut of the blocked window fires either.
            event->accept();
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            // The window manager's close (title-bar button, Alt+F4) is refused like any
            // other input; the program's own close requests still go through.
            if (event->spontaneous()) {
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    bool IsBlocked(const QWidget *window) const
    {
        for (const QPointer<QWidget> &w : blocked_)
            if (w == window)
                return true;
        return false;
    }

    QPointer<QWidget> box_;
    QList<QPointer<QWidget>> blocked_;
};

} // namespace

BoxResult QtMessageBoxes::Show(QWidget *owner, const QString &text, const QString &caption,
                               BoxIcon icon, BoxButtons buttons)
{
    const QMessageBox::Icon qtIcon = icon == BoxIcon::Information ? QMessageBox::Information
                                     : icon == BoxIcon::Question  ? QMessageBox::Question
                                                                  : QMessageBox::Critical;
    const QMessageBox::StandardButtons qtButtons =
        buttons == BoxButtons::Ok ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No;

    // Taken before the box exists, to give back afterwards.
    const QPointer<QWidget> activeWindow = QApplication::activeWindow();
    const QPointer<QWidget> focusWidget = QApplication::focusWidget();

    // A hidden owner (in the notification area) leaves the box on its own. A visible one
    // is the box's parent: for the window system the box is that window's dialog, which
    // a compositor keeps over it (and may centre on it).
    QWidget *parent = owner && owner->isVisible() ? owner->window() : nullptr;
    QMessageBox box(qtIcon, caption, text, qtButtons, parent);
    // Title, system menu and close only: no minimize or maximize on a box.
    box.setWindowFlags(BoxWindowFlags);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // Always Qt's own box, so that its buttons are the ones set up here.
    box.setOptions(QMessageBox::Option::DontUseNativeDialog);
#endif
    // The buttons' texts and the answer to Enter and Escape, set here rather than taken
    // from the platform theme, which may rename standard buttons or put them in another
    // order (and Enter then on another one).
    if (buttons == BoxButtons::Ok) {
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    } else {
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    // Modal by hand (InputBlocker); QMessageBox makes itself application modal otherwise.
    // Over a parent, window modal, which blocks only that window (blocked already) and
    // tells the window system that the box is modal to it.
    box.setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    {
        InputBlocker blocker(&box);
        box.show();
        box.activateWindow();
        // Ticks and other events keep being handled while the box is open.
        loop.exec(QEventLoop::DialogExec);
    }
    box.hide();

    if (activeWindow && activeWindow->isVisible()) {
        activeWindow->activateWindow();
        if (focusWidget && focusWidget->window() == activeWindow)
            focusWidget->setFocus(Qt::ActiveWindowFocusReason);
    }

    const QMessageBox::StandardButton answer = box.standardButton(box.clickedButton());
    if (buttons == BoxButtons::Ok)
        return BoxResult::Ok;
    return answer == QMessageBox::Yes ? BoxResult::Yes : BoxResult::No;
}

void MessageBoxErrorBox::ShowError(const QString &title, const QString &message)
{
    // Over the active window, or else over the program's visible main window: on Wayland
    // a program that is not focused has no active window, and a box without a parent is
    // placed wherever the compositor puts new windows.
    QWidget *owner = QApplication::activeWindow();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!owner && w->isVisible() && w->windowType() == Qt::Window && BlockedByBox(w))
            owner = w;
    boxes_.Show(owner, message, title, BoxIcon::Error, BoxButtons::Ok);
}
