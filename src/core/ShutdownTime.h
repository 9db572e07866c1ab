#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <optional>

// Whether the clock's time of day is the scheduled shutdown time. The fields are text
// as the user typed it and are never converted: each clock part's decimal text (no
// leading zeros) must equal its field exactly, so "05", "1.5" or "24" never match.
// Milliseconds are ignored.
bool ClockMatches(const QTime &time, const QString &hour, const QString &minute,
                  const QString &second);

// The clocks as the shutdown check reads them: at arming and at every tick.
struct ShutdownReading
{
    QDateTime clock;                    // the local wall clock
    std::uint64_t sinceStart = 0;       // tick count in ms, time asleep included
    std::optional<std::uint64_t> awake; // ms awake since start, if the system tells
};

// The longest gap between two readings that the check still looks into. A tick comes a
// second after the one before; under load or with a clock stepped forward by time
// synchronisation the next reading can lie a few seconds on. A larger gap is a clock
// set by hand, a change of time zone or daylight saving time: then only the reading
// itself counts, as a wider look back would fire at a time that nobody saw go by.
constexpr std::int64_t ShutdownCatchUpMs = 5000;
// Time asleep between two readings above this was a suspend. Back-to-back readings of
// the two clocks differ by a millisecond at most, and no suspend and resume is as short.
constexpr std::int64_t ShutdownAsleepMs = 250;

// Whether the tick whose reading is `now` fires the shutdown. Its own reading matching
// the fields fires, as always. Besides, when no tick read the target second because a
// tick came late or the clock stepped a little forward, the second is caught up: a
// second that began after `previous` (the tick before, or the arming) and not after
// `now` matches too, if the two readings are in order, at most ShutdownCatchUpMs apart,
// and the machine did not sleep in between (a second slept through is not made up at
// resume; when the system does not tell the time awake, no second is made up).
bool ShutdownDue(const ShutdownReading &previous, const ShutdownReading &now, const QString &hour,
                 const QString &minute, const QString &second);

// The time of day that fields can fire at, when each is the decimal text of an hour
// 0 to 23, a minute and a second 0 to 59; other fields never match and give none.
std::optional<QTime> ShutdownTarget(const QString &hour, const QString &minute,
                                    const QString &second);

// How long before its second a shutdown is announced.
constexpr int ShutdownNoticeLeadSeconds = 60;

// Whether a tick that read `now` (and did not fire) lies within the warning's span: the
// target second begins at most ShutdownNoticeLeadSeconds after the second `now` is in,
// across midnight too. Only the tick's own reading counts. The span is far wider than
// the catch-up's few seconds, so a reading after a late tick or a small step still
// lands in it; a clock set by hand past the span's start gets the notice at the first
// reading inside it, and one set past the target gets none until the time next comes.
bool ShutdownNoticeDue(const QTime &now, const QTime &target);

// The notice's body for a target: "将于 HH:MM:SS 关机", two digits each.
QString ShutdownNoticeBody(const QTime &target);
