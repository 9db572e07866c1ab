// Placing the main window on a Linux desktop: X11 gets it centred before mapping,
// Wayland leaves placement to the compositor.
#include "platform/linux/LinuxWindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Long enough for any window manager that answers at all, short enough not to
// delay the start noticeably when one ignores the request.
constexpr auto FrameExtentsTimeout = 200ms;

// Device pixels to the widget's logical pixels.
int ToLogical(int devicePixels, qreal ratio)
{
    return int(std::lround(devicePixels / ratio));
}

FrameExtents ToLogical(const FrameExtents &e, qreal ratio)
{
    return {ToLogical(e.left, ratio), ToLogical(e.right, ratio), ToLogical(e.top, ratio),
            ToLogical(e.bottom, ratio)};
}

// Looks once, when the window is first on screen, where the frame really is, and
// moves it if the window manager framed or placed it differently than expected.
class FirstExposureCheck : public QObject
{
public:
    FirstExposureCheck(QWidget &window, const QRect &area)
        : QObject(&window), window_(&window), area_(area)
    {
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && window_ && window_->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            // After the expose has been handled, so the frame is certainly there.
            QTimer::singleShot(0, this, [this] {
                Check();
                deleteLater();
            });
        }
        return false;
    }

private:
    void Check()
    {
        if (!window_ || !window_->isVisible())
            return;
        const auto placed = X11WindowPlacement::Geometry(window_->winId());
        if (!placed)
            return;
        const qreal ratio = window_->windowHandle()->devicePixelRatio();
        const QRect &client = placed->client;
        const QRect &frame = placed->frame;
        const FrameExtents extents =
            ToLogical(FrameExtents{client.left() - frame.left(), frame.right() - client.right(),
                                   client.top() - frame.top(), frame.bottom() - client.bottom()},
                      ratio);
        const QRect wanted = CentredClientRect(area_, window_->size(), extents);
        const QPoint actual(ToLogical(client.x(), ratio), ToLogical(client.y(), ratio));
        if (std::abs(actual.x() - wanted.x()) > 1 || std::abs(actual.y() - wanted.y()) > 1)
            window_->setGeometry(wanted);
    }

    QPointer<QWidget> window_;
    QRect area_;
};

// The anticipated answer for this window, if one was asked for it: empty when none
// was, else the extents or, for no answer, nothing.
std::optional<std::optional<FrameExtents>>
AnticipatedExtents(const LinuxWindowPlacement::Anticipation &anticipation, const QWidget &window)
{
    if (anticipation.window != &window || anticipation.native != window.internalWinId() ||
        window.minimumSize() != window.maximumSize())
        return std::nullopt;
    std::optional<FrameExtents> extents;
    switch (anticipation.request) {
    case X11WindowPlacement::FrameRequest::Sent:
        extents = X11WindowPlacement::AwaitFrameExtents(window.winId(), FrameExtentsTimeout);
        break;
    case X11WindowPlacement::FrameRequest::NoWindowManager:
        extents = FrameExtents{};
        break;
    case X11WindowPlacement::FrameRequest::Unanswerable:
        break;
    }
    return extents;
}

} // namespace

void LinuxWindowPlacement::AnticipateFrame(QWidget &window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window.isWindow() ||
        window.testAttribute(Qt::WA_WState_Created))
        return;
    // Fixed in size already: a manager frames such a window without resize handles.
    // The layout gives it its real fixed size later, before it is shown.
    if (window.minimumSize() != window.maximumSize())
        window.setFixedSize(window.size());
    const WId native = window.winId(); // creates the native window, unmapped
    anticipation_ = {&window, native, X11WindowPlacement::SendFrameExtentsRequest(native)};
}

void LinuxWindowPlacement::ShowCentred(QWidget &window)
{
    const QString platform = QGuiApplication::platformName();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (platform.startsWith(QLatin1String("wayland")) || !screen || window.isVisible()) {
        window.show();
        return;
    }

    // Fixed in size before the frame is asked for (if it was not anticipated): the
    // window manager frames a fixed-size window differently (no resize handle).
    SettleSizeOn(window, screen);
    window.winId(); // creates the native window, still unmapped, if not yet done

    const bool x11 = platform == QLatin1String("xcb");
    FrameExtents extents; // without an answer, the best guess is no frame at all
    if (x11) {
        // Only good once.
        auto answer = AnticipatedExtents(std::exchange(anticipation_, {}), window);
        if (!answer)
            answer = X11WindowPlacement::RequestFrameExtents(window.winId(), FrameExtentsTimeout);
        if (*answer)
            extents = ToLogical(**answer, window.windowHandle()->devicePixelRatio());
    }
    const QRect area = screen->availableGeometry();
    // The client's own position: Qt then asks for static gravity, so the window
    // manager keeps the client exactly there and puts the frame around it.
    window.setGeometry(CentredClientRect(area, window.size(), extents));

    if (x11)
        new FirstExposureCheck(window, area);
    window.show();
}
