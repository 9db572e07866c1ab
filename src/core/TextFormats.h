#pragma once

#include "RegionalSettings.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <cstdint>

// Shortest decimal form: a minus sign for negative values, no leading zeros.
QString DecimalText(std::int64_t value);

// Uptime split into whole hours, minutes and seconds; every division truncates.
struct UptimeParts
{
    std::uint64_t hours = 0;
    int minutes = 0;
    int seconds = 0;

    bool operator==(const UptimeParts &) const = default;
};
UptimeParts SplitUptime(std::uint64_t milliseconds);

QString DateText(const QDate &date, const RegionalSettings &settings);
QString TimeText(const QTime &time, const RegionalSettings &settings);

// Date and time as the stopwatch stamps them: "<date>  <time>".
QString StampText(const QDate &date, const QTime &time, const RegionalSettings &settings);

// The two lines of the system information panel.
QString UptimeLabelText(std::uint64_t milliseconds);
QString SystemTimeLabelText(const QDate &date, const QTime &time, const RegionalSettings &settings);

// An exception's message as the error box shows it: a full stop is added when the last
// character sorts after the full stop.
QString ErrorBoxText(const QString &message);
