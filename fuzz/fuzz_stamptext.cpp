// The date and time texts over arbitrary regional settings: no crash, and no text longer
// than its settings can account for.
#include "core/TextFormats.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Short texts, mostly from the characters the builder treats specially.
QString Text(FuzzedDataProvider &in, std::size_t maxLength)
{
    static const char16_t special[] = u"dMyg/'  :.hHmst\u5e74\u6708\u65e5";
    constexpr std::size_t specialSize = sizeof special / sizeof special[0] - 1;
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, maxLength);
    QString s;
    for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        const std::uint16_t pick = in.ConsumeIntegral<std::uint16_t>();
        s += pick < 0xC000 ? QChar(special[pick % specialSize]) : QChar(char16_t(pick));
    }
    return s;
}

QStringList Names(FuzzedDataProvider &in)
{
    // Any number of entries, not only the 12 or 7 a real locale gives.
    QStringList names;
    const int count = in.ConsumeIntegralInRange(0, 14);
    for (int i = 0; i < count; ++i)
        names << Text(in, 12);
    return names;
}

qsizetype Longest(const QStringList &names)
{
    qsizetype n = 0;
    for (const QString &s : names)
        n = std::max(n, s.size());
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool validDate = in.ConsumeIntegralInRange(0, 15) != 0;
    const QDate date =
        validDate ? QDate::fromJulianDay(in.ConsumeIntegralInRange<qint64>(
                        QDate(-9999, 1, 1).toJulianDay(), QDate(9999, 12, 31).toJulianDay()))
                  : QDate();
    const QTime time = QTime::fromMSecsSinceStartOfDay(in.ConsumeIntegralInRange(0, 86'399'999));

    RegionalSettings s;
    s.hourLeadingZero = in.ConsumeBool();
    s.twentyFourHour = in.ConsumeBool();
    s.designatorBeforeHour = in.ConsumeBool();
    s.dateSeparator = Text(in, 4);
    s.timeSeparator = Text(in, 4);
    s.amDesignator = Text(in, 8);
    s.pmDesignator = Text(in, 8);
    s.eraName = Text(in, 8);
    s.shortMonthNames = Names(in);
    s.longMonthNames = Names(in);
    s.shortDayNames = Names(in);
    s.longDayNames = Names(in);
    s.shortDatePattern = Text(in, 64);

    const QString dateText = DateText(date, s);
    const QString timeText = TimeText(time, s);
    const QString stamp = StampText(date, time, s);
    const QString label = SystemTimeLabelText(date, time, s);

    // Each pattern character yields at most one field: a number (11 characters with its
    // sign), a name, the era or the separator.
    const qsizetype field = std::max({qsizetype(11), s.dateSeparator.size(), s.eraName.size(),
                                      Longest(s.shortMonthNames), Longest(s.longMonthNames),
                                      Longest(s.shortDayNames), Longest(s.longDayNames)});
    if (dateText.size() > s.shortDatePattern.size() * field)
        std::abort();
    const qsizetype timeBound = 2 + 2 * s.timeSeparator.size() + 4 + 1 +
                                std::max(s.amDesignator.size(), s.pmDesignator.size());
    if (timeText.size() > timeBound)
        std::abort();
    if (stamp != dateText + QStringLiteral("  ") + timeText || !label.contains(stamp))
        std::abort();
    // A pattern with nothing to replace is copied as it stands.
    const bool plain = std::none_of(s.shortDatePattern.begin(), s.shortDatePattern.end(),
                                    [](QChar c) { return QStringLiteral("dMyg/'").contains(c); });
    if (plain && dateText != s.shortDatePattern)
        std::abort();
    return 0;
}
