#include "ShutdownTime.h"

#include "TextFormats.h"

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
    if (!previous.clock.isValid() || !now.clock.isValid() || !(previous.clock < now.clock) ||
        previous.clock.msecsTo(now.clock) > ShutdownCatchUpMs || SleptBetween(previous, now))
        return false;
    // Every second that began in (previous, now]; at most a handful.
    const QTime from = previous.clock.time();
    for (QDateTime begun = previous.clock.addMSecs(1000 - from.msec()); begun <= now.clock;
         begun = begun.addSecs(1))
        if (ClockMatches(begun.time(), hour, minute, second))
            return true;
    return false;
}
