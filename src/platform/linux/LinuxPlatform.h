#pragma once

#include "platform/Platform.h"

#include <memory>

// The services as they are realised on a Linux desktop (X11 or Wayland).
class LinuxPlatform
{
public:
    LinuxPlatform();
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform &) = delete;
    LinuxPlatform &operator=(const LinuxPlatform &) = delete;

    Platform &Services() { return services_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Platform services_;
};
