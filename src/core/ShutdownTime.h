#pragma once

#include <QString>
#include <QTime>

// Whether the clock's time of day is the scheduled shutdown time. The fields are text
// as the user typed it and are never converted: each clock part's decimal text (no
// leading zeros) must equal its field exactly, so "05", "1.5" or "24" never match.
// Milliseconds are ignored.
bool ClockMatches(const QTime &time, const QString &hour, const QString &minute,
                  const QString &second);
