#pragma once

#include "platform/Platform.h"

// The desktop's default browser through xdg-open, which every freedesktop desktop
// provides (package xdg-utils).
class XdgBrowser final : public BrowserLauncher
{
public:
    void OpenUrl(const QString &url) override;
};
