#pragma once

#include "platform/Platform.h"

#include <memory>

// The services of the operating system the program was built for. The build picks one
// implementation (platform/linux or platform/windows); the start-up names none.
class SystemPlatform
{
public:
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
    return p;
}

// Settings that must be made before the application object exists.
void PrepareApplication();

// After the application object exists.
std::unique_ptr<SystemPlatform> CreatePlatform();
