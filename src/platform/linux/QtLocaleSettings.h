#pragma once

#include "core/LocaleSettings.h"
#include "platform/Platform.h"

#include <QLocale>

// The regional fields derived from Qt's view of the system's locale, which on Linux is
// all there is to read (Windows reads its own regional settings).
class QtLocaleSettings final : public RegionalSettingsSource
{
public:
    QtLocaleSettings() { Reload(); }
    const RegionalSettings &Current() override { return settings_; }
    void Reload() override { settings_ = RegionalSettingsFromLocale(QLocale::system()); }

private:
    RegionalSettings settings_;
};
