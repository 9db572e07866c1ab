#pragma once

// Services that plain Qt provides alike on every system.

#include "core/LocaleSettings.h"
#include "platform/Platform.h"

#include <QLocale>

class SystemClock final : public LocalClock
{
public:
    QDateTime Now() override { return QDateTime::currentDateTime(); }
};

// The regional fields derived from Qt's view of the system's locale.
class QtLocaleSettings final : public RegionalSettingsSource
{
public:
    QtLocaleSettings() { Reload(); }
    const RegionalSettings &Current() override { return settings_; }
    void Reload() override { settings_ = RegionalSettingsFromLocale(QLocale::system()); }

private:
    RegionalSettings settings_;
};
