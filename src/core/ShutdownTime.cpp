/*
 * Decides whether a clock time, given as hour, minute and second texts, has been reached and
 * whether its warning is due. The shutdown check compares two successive readings, so a second
 * skipped between ticks still fires, unless the machine slept or the clock jumped. The warning
 * works on a parsed time instead, which exists only for texts the shutdown check could match.
 */
#include "ShutdownTime.h"

#include "TextFormats.h"

// Compares texts, not numbers: "7" matches seven o'clock, "07" never does.
bool ClockMatches(const QTime &time, const QString &hour, const QString &minute,
                  const QString &second)
{
    // Hour, minute, second, stopping at the first difference.
    return DecimalText(time.hour()) == hour && DecimalText(time.minute()) == minute &&
           DecimalText(time.second()) == second;
}

namespace {

bool SleptBetween(const ShutdownReading &previous, const ShutdownReading &now)
{
    if (!previous.awake || !now.awake)
        return true; // unknown: as good as asleep, nothing is made up
    // Time asleep is the total elapsed minus the time awake. A counter that ran backwards also
    // counts as sleep.
    const auto all = static_cast<std::int64_t>(now.sinceStart - previous.sinceStart);
    const auto awake = static_cast<std::int64_t>(*now.awake - *previous.awake);
    return now.sinceStart < previous.sinceStart || *now.awake < *previous.awake ||
           all - awake > ShutdownAsleepMs;
}

} // namespace

bool ShutdownDue(const ShutdownReading &previous, const ShutdownReading &now, const QString &hour,
                 const QString &minute, const QString &second)
{
    if (ClockMatches(now.clock.time(), hour, minute, second))
        return true;
    // Catching up needs a clock that moved forward, and by no more than the limit; otherwise
    // setting the clock could fire a time that was merely jumped over.
    if (!previous.clock.isValid() || !now.clock.isValid() || !(previous.clock < now.clock) ||
        previous.clock.msecsTo(now.clock) > ShutdownCatchUpMs || SleptBetween(previous, now))
        return false;
    // Every second that began in (previous, now]; at most a handful.
    const QTime from = previous.clock.time();
    // Starts at the next whole second: from 10:00:00.400 to 10:00:02.100 it tries 10:00:01 and
    // 10:00:02.
    for (QDateTime begun = previous.clock.addMSecs(1000 - from.msec()); begun <= now.clock;
         begun = begun.addSecs(1))
        if (ClockMatches(begun.time(), hour, minute, second))
            return true;
    return false;
}

namespace {

std::optional<int> ClockPart(const QString &text, int last)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // The only texts that ClockMatches() can match: no sign, blank or leading zero.
    if (!ok || value < 0 || value > last || DecimalText(value) != text)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QTime> ShutdownTarget(const QString &hour, const QString &minute,
                                    const QString &second)
{
    const auto h = ClockPart(hour, 23);
    const auto m = ClockPart(minute, 59);
    const auto s = ClockPart(second, 59);
    if (!h || !m || !s)
        return std::nullopt;
    return QTime(*h, *m, *s);
}

bool ShutdownNoticeDue(const QTime &now, const QTime &target)
{
    if (!now.isValid() || !target.isValid())
        return false;
    constexpr int day = 24 * 3600;
    const int nowSecond = now.msecsSinceStartOfDay() / 1000;
    const int targetSecond = target.msecsSinceStartOfDay() / 1000;
    // Wraps past midnight: 23:59:30 to 00:00:10 is -86360, which becomes 40. The added day is
    // needed because % keeps the minus sign.
    const int ahead = ((targetSecond - nowSecond) % day + day) % day;
    // Zero is excluded, so the target second itself brings no warning.
    return ahead >= 1 && ahead <= ShutdownNoticeLeadSeconds;
}

QString ShutdownNoticeBody(const QTime &target)
{
    const auto two = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    return QStringLiteral("将于 %1:%2:%3 关机")
        .arg(two(target.hour()), two(target.minute()), two(target.second()));
}
