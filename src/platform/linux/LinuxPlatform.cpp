#include "LinuxPlatform.h"

#include "DBusShutdown.h"
#include "DBusSleepInhibitor.h"
#include "LinuxNotifyIcon.h"
#include "XdgBrowser.h"
#include "core/LocaleSettings.h"
#include "platform/QtMessageBoxes.h"

#include <QApplication>
#include <QLocale>

#include <ctime>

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

class SystemClock final : public LocalClock
{
public:
    QDateTime Now() override { return QDateTime::currentDateTime(); }
};

class SystemLocaleSettings final : public RegionalSettingsSource
{
public:
    SystemLocaleSettings() { Reload(); }
    const RegionalSettings &Current() override { return settings_; }
    void Reload() override { settings_ = RegionalSettingsFromLocale(QLocale::system()); }

private:
    RegionalSettings settings_;
};

// On X11 the desktop's bell; elsewhere whatever Qt's platform plugin does for a beep.
class DesktopBeep final : public Beep
{
public:
    void MessageBeep() override { QApplication::beep(); }
};

} // namespace

struct LinuxPlatform::Impl
{
    BootTimeTickCount tickCount;
    SystemClock clock;
    SystemLocaleSettings regional;
    QtMessageBoxes boxes;
    MessageBoxErrorBox errorBox{boxes};
    DesktopBeep beep;
    XdgBrowser browser;
    LinuxNotifyIcon notifyIcon;
    DBusShutdown shutdown;
    DBusSleepInhibitor sleepInhibitor;
};

LinuxPlatform::LinuxPlatform() : impl_(std::make_unique<Impl>())
{
    services_.tickCount = &impl_->tickCount;
    services_.clock = &impl_->clock;
    services_.regional = &impl_->regional;
    services_.boxes = &impl_->boxes;
    services_.errorBox = &impl_->errorBox;
    services_.beep = &impl_->beep;
    services_.browser = &impl_->browser;
    services_.notifyIcon = &impl_->notifyIcon;
    services_.shutdown = &impl_->shutdown;
    services_.sleepInhibitor = &impl_->sleepInhibitor;
}

LinuxPlatform::~LinuxPlatform() = default;
