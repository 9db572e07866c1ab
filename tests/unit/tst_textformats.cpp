/*
 * Checks the functions that turn uptime, numbers, dates, times and error messages into the text
 * shown to the user. Dates and times are formatted with RegionalSettings built by hand, so the
 * results do not depend on the machine's locale. The parts are tested first, and the label tests
 * then fix the wording and the blanks around them.
 */
#include "core/TextFormats.h"

#include <QTest>

#include <limits>

// Lets RegionalSettings serve as a column type for addColumn and QFETCH. It has to stand at global
// scope, ahead of its first use.
Q_DECLARE_METATYPE(RegionalSettings)

class TextFormatsTest : public QObject
{
    Q_OBJECT

private slots:
    void uptimeSplit_data();
    void uptimeSplit();
    void uptimeLabel();
    void decimalText_data();
    void decimalText();
    void dateAndTime_data();
    void dateAndTime();
    void systemTimeLabel();
    void errorBoxText_data();
    void errorBoxText();
};

void TextFormatsTest::uptimeSplit_data()
{
    QTest::addColumn<quint64>("ms");
    QTest::addColumn<quint64>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");

    QTest::newRow("zero") << quint64(0) << quint64(0) << 0 << 0;
    // Parts of a second are cut off, not rounded: 59,999 ms is 59 s and not a full minute.
    QTest::newRow("just under a minute truncates") << quint64(59'999) << quint64(0) << 0 << 59;
    QTest::newRow("just under an hour") << quint64(3'599'999) << quint64(0) << 59 << 59;
    QTest::newRow("one hour") << quint64(3'600'000) << quint64(1) << 0 << 0;
    // hours * 3,600,000 leaves the signed 32-bit range from here on
    QTest::newRow("597 hours") << quint64(597) * 3'600'000 << quint64(597) << 0 << 0;
    // 1193 hours are 4,294,800,000 ms. The remaining 167,295 ms give 2 minutes and 47 seconds,
    // with 295 ms dropped.
    QTest::newRow("largest 32-bit count") << quint64(4'294'967'295) << quint64(1193) << 2 << 47;
    // a 32-bit count would wrap to 0 here; the 64-bit one goes on
    QTest::newRow("2^32 ms") << (quint64(1) << 32) << quint64(1193) << 2 << 47;
    // The remainder is now 170,296 ms, so only the seconds move on, from 47 to 50.
    QTest::newRow("2^32 ms + 3 s") << (quint64(1) << 32) + 3000 << quint64(1193) << 2 << 50;
    // Hours are the largest unit; they do not turn into days at 24.
    QTest::newRow("100 days") << quint64(100) * 86'400'000 << quint64(2400) << 0 << 0;
    // The hour count itself no longer fits 32 bits here, which is why it is 64 bits wide while
    // minutes and seconds are plain ints.
    QTest::newRow("largest 64-bit count")
        << std::numeric_limits<quint64>::max() << quint64(5'124'095'576'030) << 25 << 51;
}

void TextFormatsTest::uptimeSplit()
{
    QFETCH(quint64, ms);
    QFETCH(quint64, hours);
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    const UptimeParts p = SplitUptime(ms);
    QCOMPARE(p.hours, hours);
    QCOMPARE(p.minutes, minutes);
    QCOMPARE(p.seconds, seconds);
}

void TextFormatsTest::uptimeLabel()
{
    // The two blanks in front are part of the label, and the numbers carry no leading zeros.
    QCOMPARE(UptimeLabelText(0), QStringLiteral("  系统运行时间: 0 时 0 分 0 秒"));
    QCOMPARE(UptimeLabelText(quint64(1) << 32),
             QStringLiteral("  系统运行时间: 1193 时 2 分 47 秒"));
}

void TextFormatsTest::decimalText_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("no leading zero") << qint64(5) << "5";
    QTest::newRow("negative") << qint64(-5) << "-5";
    QTest::newRow("int32 min") << qint64(std::numeric_limits<qint32>::min()) << "-2147483648";
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << "9223372036854775807";
}

void TextFormatsTest::decimalText()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(DecimalText(value), text);
}

namespace {

// Leaves the time separator at the default of RegionalSettings; the rows expect that to be ":".
RegionalSettings Settings(const QString &pattern, const QString &dateSep, bool leadingZero,
                          bool h24, bool before = false)
{
    RegionalSettings s;
    s.shortDatePattern = pattern;
    s.dateSeparator = dateSep;
    s.hourLeadingZero = leadingZero;
    s.twentyFourHour = h24;
    s.designatorBeforeHour = before;
    s.amDesignator = QStringLiteral("AM");
    s.pmDesignator = QStringLiteral("PM");
    s.shortMonthNames = QStringList{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Starts with Sunday, while QDate::dayOfWeek counts Monday as 1 and Sunday as 7. The order
    // matters for "dddd": 5 December 2026 is day 6, and index 6 holds Saturday.
    s.longDayNames =
        QStringList{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    s.eraName = QStringLiteral("AD");
    return s;
}

} // namespace

void TextFormatsTest::dateAndTime_data()
{
    QTest::addColumn<RegionalSettings>("settings");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("timeText");

    const QDate dec5(2026, 12, 5);
    QTest::newRow("24h, leading zero")
        << Settings("yyyy/M/d", "/", true, true) << dec5 << QTime(8, 5, 9) << "2026/12/5"
        << "08:05:09";
    // The leading zero setting touches the hour alone. Minutes and seconds keep two digits:
    // "8:05:09".
    QTest::newRow("24h, no leading zero")
        << Settings("yyyy/MM/dd", "/", false, true) << dec5 << QTime(8, 5, 9) << "2026/12/05"
        << "8:05:09";
    QTest::newRow("24h, late evening")
        << Settings("yyyy/M/d", "/", false, true) << dec5 << QTime(23, 59, 59) << "2026/12/5"
        << "23:59:59";
    QTest::newRow("12h after, morning")
        << Settings("M/d/yy", "/", false, false) << dec5 << QTime(8, 5, 9) << "12/5/26"
        << "8:05:09 AM";
    QTest::newRow("12h after, evening")
        << Settings("M/d/yy", "/", false, false) << dec5 << QTime(20, 5, 9) << "12/5/26"
        << "8:05:09 PM";
    // Hour 0 is shown as 12 on the 12-hour clock, and a plain remainder by 12 would give 0 here.
    // Noon, in the next row, stays 12 but takes the other designator.
    QTest::newRow("12h midnight is 12 AM")
        << Settings("M/d/yy", "/", true, false) << dec5 << QTime(0, 0, 0) << "12/5/26"
        << "12:00:00 AM";
    QTest::newRow("12h noon is 12 PM")
        << Settings("M/d/yy", "/", false, false) << dec5 << QTime(12, 0, 1) << "12/5/26"
        << "12:00:01 PM";
    // Each slash becomes ". " and the final full stop is copied as it is, which gives "26. 12.
    // 5.".
    QTest::newRow("12h designator before")
        << Settings("yy/M/d.", ". ", false, false, true) << dec5 << QTime(13, 0, 0) << "26. 12. 5."
        << "PM 1:00:00";
    // A slash in the pattern stands for the date separator and is not copied as a character.
    QTest::newRow("date separator replaces slash")
        << Settings("yyyy/M/d", "-", false, true) << dec5 << QTime(8, 0, 0) << "2026-12-5"
        << "8:00:00";
    QTest::newRow("dots") << Settings("dd/MM/yy", ".", true, true) << dec5 << QTime(8, 0, 0)
                          << "05.12.26"
                          << "08:00:00";
    // The length of a run of letters picks the form: "d" the number, "dddd" the day's name, "MMM"
    // the short month name. Commas and blanks pass through unchanged.
    QTest::newRow("month and day names") << Settings("dddd, d MMM yyyy", "/", true, true) << dec5
                                         << QTime(8, 0, 0) << "Saturday, 5 Dec 2026"
                                         << "08:00:00";
    QTest::newRow("quoted literals") << Settings("yyyy'年'M'月'd'日'", "/", true, true) << dec5
                                     << QTime(8, 0, 0) << "2026年12月5日"
                                     << "08:00:00";
    // Two quotes in a row give one quote character and do not open a literal, so the "yy" after
    // them is still the year.
    QTest::newRow("quote itself") << Settings("d ''yy", "/", true, true) << dec5 << QTime(8, 0, 0)
                                  << "5 '26"
                                  << "08:00:00";
    // "gg" takes the era name from the settings. DateText does not drop it; leaving out an era is
    // done earlier, when the settings are made.
    QTest::newRow("era") << Settings("gg yyyy/M/d", "/", true, true) << dec5 << QTime(8, 0, 0)
                         << "AD 2026/12/5"
                         << "08:00:00";
}

void TextFormatsTest::dateAndTime()
{
    QFETCH(RegionalSettings, settings);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(QString, dateText);
    QFETCH(QString, timeText);
    QCOMPARE(DateText(date, settings), dateText);
    QCOMPARE(TimeText(time, settings), timeText);
    // The stamp joins the same two texts with two blanks, so each row checks it without a column
    // of its own.
    QCOMPARE(StampText(date, time, settings), dateText + "  " + timeText);
}

void TextFormatsTest::systemTimeLabel()
{
    // Only the leading zero is set. The rest shows the defaults of RegionalSettings:
    // year/month/day with slashes and a 24-hour clock.
    RegionalSettings s;
    s.hourLeadingZero = true;
    QCOMPARE(SystemTimeLabelText(QDate(2026, 12, 20), QTime(20, 5, 9), s),
             QStringLiteral("  当前系统时间: 2026/12/20  20:05:09    "));
}

void TextFormatsTest::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A full stop is added when the last character sorts after "." (U+002E). A letter does, so it
    // gets one.
    QTest::newRow("letter gets a full stop") << "'1.5' is not a valid integer value"
                                             << "'1.5' is not a valid integer value.";
    QTest::newRow("full stop kept") << "Done."
                                    << "Done.";
    // "!" is U+0021 and sorts before the full stop, so nothing is added. The rule compares
    // character codes and knows nothing of punctuation, which is why "/" (U+002F) does get one
    // below.
    QTest::newRow("'!' sorts before '.'") << "Done!"
                                          << "Done!";
    QTest::newRow("')' sorts before '.'") << "(x)"
                                          << "(x)";
    QTest::newRow("'/' sorts after '.'") << "a/"
                                         << "a/.";
    QTest::newRow("Chinese sorts after '.'") << "错误"
                                             << "错误.";
    // An empty message has no last character to compare, so it must be handled before that
    // comparison and stays empty.
    QTest::newRow("empty stays empty") << ""
                                       << "";
}

void TextFormatsTest::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

// Runs without an application object, so the formatting functions must not depend on one.
QTEST_APPLESS_MAIN(TextFormatsTest)
#include "tst_textformats.moc"
