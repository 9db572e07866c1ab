#pragma once

#include "RegionalSettings.h"

#include <QLocale>

// Derives the Windows-style regional fields from a Qt locale's short formats.
RegionalSettings RegionalSettingsFromLocale(const QLocale &locale);

// The same derivation from bare patterns, so it can be checked against any pattern.
RegionalSettings RegionalSettingsFromPatterns(const QString &datePattern,
                                              const QString &timePattern, bool eastAsian);
