#pragma once

#include "platform/Platform.h"

#include <QImage>

#include <memory>

// The services of the operating system the program was built for. The build links one
// implementation (platform/linux or platform/windows), which also defines the static
// members; the start-up names none.
class SystemPlatform
{
public:
    // Settings that must be made before the application object exists.
    static void PrepareApplication();
    // After the application object exists.
    static std::unique_ptr<SystemPlatform> Create();
    // The icon that the executable itself carries at that size, if the system keeps
    // icons in executables (Windows: the .ico of the resource script, 16 to 256 px); else
    // null. Needs no object: the application icon may be drawn at any time.
    static QImage ExecutableIconImage(int side);

    virtual ~SystemPlatform() = default;
    virtual Platform &Services() = 0;
    // Once the start is over: gives back memory that only the start needed.
    virtual void ReleaseStartupMemory() {}
};

// The services of an implementation that holds one object of each, named as in Platform.
template <typename Objects> Platform ServicesOf(Objects &o)
{
    Platform p;
    p.tickCount = &o.tickCount;
    p.clock = &o.clock;
    p.regional = &o.regional;
    p.boxes = &o.boxes;
    p.errorBox = &o.errorBox;
    p.beep = &o.beep;
    p.browser = &o.browser;
    p.notifyIcon = &o.notifyIcon;
    p.shutdown = &o.shutdown;
    p.sleepInhibitor = &o.sleepInhibitor;
    p.shutdownNotice = &o.shutdownNotice;
    p.placement = &o.placement;
    return p;
}
