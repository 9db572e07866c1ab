#pragma once

#include "RegionalSettings.h"

#include <QLocale>

// Derives the Windows-style regional fields from a Qt locale's short formats.
RegionalSettings RegionalSettingsFromLocale(const QLocale &locale);

// The same derivation from bare patterns, so it can be checked against any pattern.
RegionalSettings RegionalSettingsFromPatterns(const QString &datePattern,
                                              const QString &timePattern, bool eastAsian);

// Windows's own regional fields, as its locale information gives them as text.
struct LocaleInfoFields
{
    QString shortDate;     // short-date picture, with the separator written out
    QString dateSeparator; // the date separator
    QString timeSeparator; // the time separator
    QString leadingZero;   // "1": the hour has a leading zero
    QString clock;         // "1": 24-hour clock, "0": 12-hour clock
    QString am;            // the designators
    QString pm;
    QString markPosition;        // "1": designator before the hour, "0": after the seconds
    QString language;            // ISO 639 language, e.g. "zh"
    QStringList shortMonthNames; // 12, January first
    QStringList longMonthNames;
    QStringList shortDayNames; // 7, Monday first as Windows counts
    QStringList longDayNames;
};

RegionalSettings RegionalSettingsFromLocaleInfo(const LocaleInfoFields &fields);
