/*
 * Turns dates, times, uptimes and messages into display text. DateText walks the short-date
 * pattern and hands each run of a field letter to DateField, while TimeText follows the flags and
 * separators in the settings. StampText and SystemTimeLabelText join the results of both, and
 * UptimeLabelText words what SplitUptime returns. No state is kept between calls.
 */
#include "TextFormats.h"

QString DecimalText(std::int64_t value)
{
    return QString::number(value);
}

// For example, 3,725,999 ms is 1 hour with 125,999 left, then 2 minutes with 5,999 left, then 5
// seconds. Hours are not wrapped into days.
UptimeParts SplitUptime(std::uint64_t milliseconds)
{
    constexpr std::uint64_t msPerHour = 3'600'000;
    constexpr std::uint64_t msPerMinute = 60'000;
    UptimeParts parts;
    parts.hours = milliseconds / msPerHour;
    const std::uint64_t rest = milliseconds - parts.hours * msPerHour;
    parts.minutes = static_cast<int>(rest / msPerMinute);
    parts.seconds = static_cast<int>((rest - parts.minutes * msPerMinute) / 1000);
    return parts;
}

namespace {

QString TwoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// A name list that is too short or empty yields the number instead of an out-of-range access.
QString NameOrNumber(const QStringList &names, int index, int number)
{
    return index >= 0 && index < names.size() ? names.at(index) : QString::number(number);
}

// One run of a pattern letter, e.g. "MMM", as the Windows short-date rules read it.
QString DateField(QChar letter, qsizetype count, const QDate &date, const RegionalSettings &s)
{
    switch (letter.unicode()) {
    case 'd':
        if (count == 1)
            return QString::number(date.day());
        if (count == 2)
            return TwoDigits(date.day());
        // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0, so the name lists
        // must start with Sunday. Without a name, the day of the month appears.
        return NameOrNumber(count == 3 ? s.shortDayNames : s.longDayNames, date.dayOfWeek() % 7,
                            date.day());
    case 'M':
        if (count == 1)
            return QString::number(date.month());
        if (count == 2)
            return TwoDigits(date.month());
        return NameOrNumber(count == 3 ? s.shortMonthNames : s.longMonthNames, date.month() - 1,
                            date.month());
    case 'y':
        if (count <= 2) {
            // For 2005 this is 5, shown as "5" for one letter and "05" for two.
            const int yy = date.year() % 100;
            return count == 1 ? QString::number(yy) : TwoDigits(yy);
        }
        return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    // The run's length plays no part: "g" and "gg" give the same text.
    case 'g':
        return s.eraName;
    }
    return {};
}

} // namespace

QString DateText(const QDate &date, const RegionalSettings &settings)
{
    const QString &p = settings.shortDatePattern;
    QString out;
    for (qsizetype i = 0; i < p.size();) {
        const QChar c = p.at(i);
        if (c == u'd' || c == u'M' || c == u'y' || c == u'g') {
            qsizetype j = i;
            while (j < p.size() && p.at(j) == c)
                ++j;
            out += DateField(c, j - i, date, settings);
            i = j;
        } else if (c == u'\'') {
            // An unclosed quote takes the rest of the pattern literally; the index then passes the
            // end and the loop stops.
            const qsizetype end = p.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? p.size() : end;
            // '' stands for a quote itself
            out += stop == i + 1 ? QStringLiteral("'") : p.mid(i + 1, stop - i - 1);
            i = stop + 1;
        } else if (c == u'/') {
            out += settings.dateSeparator;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString TimeText(const QTime &time, const RegionalSettings &settings)
{
    int hour = time.hour();
    if (!settings.twentyFourHour) {
        // On the 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QString text = settings.hourLeadingZero ? TwoDigits(hour) : QString::number(hour);
    text += settings.timeSeparator + TwoDigits(time.minute()) + settings.timeSeparator +
            TwoDigits(time.second());
    if (settings.twentyFourHour)
        return text;
    // Uses the time's own hour, as the local one has already lost the half of the day.
    const QString &designator = time.hour() < 12 ? settings.amDesignator : settings.pmDesignator;
    // Returning early avoids a stray blank beside the time.
    if (designator.isEmpty())
        return text;
    return settings.designatorBeforeHour ? designator + u' ' + text : text + u' ' + designator;
}

QString StampText(const QDate &date, const QTime &time, const RegionalSettings &settings)
{
    return DateText(date, settings) + QStringLiteral("  ") + TimeText(time, settings);
}

QString UptimeLabelText(std::uint64_t milliseconds)
{
    const UptimeParts parts = SplitUptime(milliseconds);
    return QStringLiteral("  系统运行时间: ") + QString::number(parts.hours) +
           QStringLiteral(" 时 ") + DecimalText(parts.minutes) + QStringLiteral(" 分 ") +
           DecimalText(parts.seconds) + QStringLiteral(" 秒");
}

QString SystemTimeLabelText(const QDate &date, const QTime &time, const RegionalSettings &settings)
{
    return QStringLiteral("  当前系统时间: ") + DateText(date, settings) + QStringLiteral("  ") +
           TimeText(time, settings) + QStringLiteral("    ");
}

QString ErrorBoxText(const QString &message)
{
    // Compares UTF-16 codes: a closing letter or digit gets the stop, while "!", ")" and "."
    // itself do not. The empty test comes first because back() needs a character.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}
