#include "LinuxPlatform.h"

#include "CanberraBell.h"
#include "DBusShutdown.h"
#include "DBusShutdownNotice.h"
#include "DBusSleepInhibitor.h"
#include "DesktopNotificationHosts.h"
#include "LinuxSessionEnd.h"
#include "LinuxWindowPlacement.h"
#include "QtLocaleSettings.h"
#include "QtNotifyIcon.h"
#include "WaylandBell.h"
#include "XdgBrowser.h"
#include "platform/QtMessageBoxes.h"
#include "platform/QtServices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

#include <ctime>

#include <signal.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

class BootTimeTickCount final : public TickCount
{
public:
    std::uint64_t Milliseconds() override
    {
        // CLOCK_BOOTTIME keeps counting while the machine sleeps, as an uptime should.
        return Read(CLOCK_BOOTTIME);
    }
    // CLOCK_MONOTONIC stands still while the machine sleeps.
    std::optional<std::uint64_t> AwakeMilliseconds() override { return Read(CLOCK_MONOTONIC); }

private:
    static std::uint64_t Read(clockid_t clock)
    {
        timespec ts{};
        clock_gettime(clock, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
               static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000u;
    }
};

// The program's main window as the compositor knows it: the shown top-level window that
// is neither a box (those have a parent window) nor a popup. None while it is hidden.
QWindow *ShownMainWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->type() == Qt::Window && !window->transientParent())
            return window;
    }
    return nullptr;
}

// The desktop's bell. On X11 the X bell, which the window manager sounds as the desktop
// has it set up. On Wayland the compositor's bell where it offers one (it sounds or
// flashes it as the user chose). Elsewhere, Wayland compositors without a bell among
// them, the sound theme's bell event through the sound server. Never waits.
class DesktopBeep final : public Beep
{
public:
    void MessageBeep() override
    {
        if (x11_)
            QApplication::beep();
        else if (!wayland_ || !wayland_->Ring(ShownMainWindow()))
            sound_.Play();
    }

private:
    const bool x11_ = QGuiApplication::platformName() == QLatin1String("xcb");
    const std::unique_ptr<WaylandBell> wayland_ = x11_ ? nullptr : WaylandBell::Create();
    CanberraBell sound_{QGuiApplication::applicationName().toStdString(),
                        QGuiApplication::desktopFileName().toStdString(),
                        &ReadDesktopSoundSettings};
};

} // namespace

struct LinuxPlatform::Impl
{
    BootTimeTickCount tickCount;
    SystemClock clock;
    QtLocaleSettings regional;
    QtMessageBoxes boxes;
    MessageBoxErrorBox errorBox{boxes};
    DesktopBeep beep;
    XdgBrowser browser;
    DesktopNotificationHosts notificationHosts;
    QtNotifyIcon notifyIcon{notificationHosts};
    DBusShutdown shutdown;
    DBusSleepInhibitor sleepInhibitor;
    LinuxSessionEnd sessionEnd;
    DBusShutdownNotice shutdownNotice;
    LinuxWindowPlacement placement;
};

LinuxPlatform::LinuxPlatform() : impl_(std::make_unique<Impl>())
{
    services_ = ServicesOf(*impl_);
    // On X11 the toolkit passes the session's end on itself (XSMP): asking here as well
    // would ask twice. Elsewhere (Wayland) our own routes, XSMP among them.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        services_.sessionEnd = &impl_->sessionEnd;
}

LinuxPlatform::~LinuxPlatform() = default;

void LinuxPlatform::ReleaseStartupMemory()
{
    // The freed start-up scratch that the C library keeps in the heap.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void SystemPlatform::PrepareApplication()
{
    // On X11, Qt hands each repaint to the server through shared memory and then waits
    // for the server's completion event, which wakes its X event thread and that one
    // the main thread: the ticking panel then costs about four context switches a second
    // instead of one. Sending the few small areas that change over the socket costs
    // less. Must be set before the application connects to the display; a value set by
    // the user stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // The program holds nothing that a reconnect to a new Wayland compositor could bring
    // back, and Qt's reconnect has crashed when the compositor quit at the session's end
    // (some desktops switch it on for the whole session). Without it, a compositor that
    // goes away ends the program as a display that goes away does.
    qunsetenv("QT_WAYLAND_RECONNECT");
    // A session manager may close its socket before the program's last message on it
    // (XSMP's close-connection at exit): the write fails instead of killing the program.
    // A handler that does nothing rather than SIG_IGN, which programs started from here
    // (the browser) would inherit.
    struct sigaction brokenPipe = {};
    brokenPipe.sa_handler = [](int) {};
    sigemptyset(&brokenPipe.sa_mask);
    brokenPipe.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &brokenPipe, nullptr);
    // Nor does ICE's own handler of that failed write, which would end it with status 1.
    KeepIceFromEndingTheProgram();
}

std::unique_ptr<SystemPlatform> SystemPlatform::Create()
{
    return std::make_unique<LinuxPlatform>();
}

QImage SystemPlatform::ExecutableIconImage(int)
{
    return {}; // ELF files carry no icons
}
