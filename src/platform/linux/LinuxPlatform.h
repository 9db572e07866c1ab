#pragma once

#include "platform/SystemPlatform.h"

#include <memory>

// The services as they are realised on a Linux desktop (X11 or Wayland).
class LinuxPlatform final : public SystemPlatform
{
public:
    LinuxPlatform();
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform &) = delete;
    LinuxPlatform &operator=(const LinuxPlatform &) = delete;

    Platform &Services() override { return services_; }
    void ReleaseStartupMemory() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Platform services_;
};
