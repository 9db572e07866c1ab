#pragma once

#include "core/LocaleSettings.h"
#include "platform/Platform.h"

// The regional fields of a Windows locale, by name, as Windows defines them; nullptr:
// the user's own settings (LOCALE_NAME_USER_DEFAULT), including what the user changed.
LocaleInfoFields ReadLocaleInfo(const wchar_t *localeName = nullptr);

// The user's regional settings, read at start and again by Reload() (when Windows
// announces a change of them).
class WindowsRegionalSettings final : public RegionalSettingsSource
{
public:
    WindowsRegionalSettings() { Reload(); }
    const RegionalSettings &Current() override { return settings_; }
    void Reload() override { settings_ = RegionalSettingsFromLocaleInfo(ReadLocaleInfo()); }

private:
    RegionalSettings settings_;
};
