/*
 * Turns three kinds of regional source into RegionalSettings and checks the outcome: a pair of Qt
 * pattern strings, a QLocale, and the Windows locale fields held as text. The pattern test
 * compares the settings member by member. The other two go one step further and pass the settings
 * through DateText and TimeText, so a wrong conversion shows up as a wrong date or time. Each test
 * runs once per row of its _data function, and the rows share no state.
 */
#include "core/LocaleSettings.h"
#include "core/TextFormats.h"

#include <QTest>

// Qt Test pairs a test with its rows by name: fromPatterns takes the rows of fromPatterns_data.
// Rename both together, or the test runs without rows and its QFETCH fails.
class LocaleSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void fromPatterns_data();
    void fromPatterns();
    void fromLocale_data();
    void fromLocale();
    void fromLocaleInfo_data();
    void fromLocaleInfo();
};

void LocaleSettingsTest::fromPatterns_data()
{
    QTest::addColumn<QString>("qtDate");
    QTest::addColumn<QString>("qtTime");
    QTest::addColumn<bool>("eastAsian");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("dateSep");
    QTest::addColumn<QString>("timeSep");
    QTest::addColumn<bool>("leadingZero");
    QTest::addColumn<bool>("h24");
    // True when the AM/PM designator stands ahead of the hour. The values streamed into a row must
    // follow the order and types of these columns.
    QTest::addColumn<bool>("before");

    // "HH" asks for the leading zero, and a time pattern with no designator in it means the
    // 24-hour clock.
    QTest::newRow("zh_CN") << "yyyy/M/d"
                           << "HH:mm" << true << "yyyy/M/d"
                           << "/"
                           << ":" << true << true << false;
    QTest::newRow("ja_JP") << "yyyy/MM/dd"
                           << "H:mm" << true << "yyyy/MM/dd"
                           << "/"
                           << ":" << false << true << false;
    QTest::newRow("en_US") << "M/d/yy"
                           << "h:mm AP" << false << "M/d/yy"
                           << "/"
                           << ":" << false << false << false;
    // The separator found between the date fields is stored apart and replaced by "/" in the
    // pattern: "dd.MM.yy" becomes "dd/MM/yy" plus ".". DateText puts the stored separator back
    // wherever the pattern has a slash.
    QTest::newRow("de_DE") << "dd.MM.yy"
                           << "HH:mm" << false << "dd/MM/yy"
                           << "."
                           << ":" << true << true << false;
    // Here the separator is two characters, ". ". The last full stop has no field after it, so it
    // is no separator and stays in the pattern as "d.".
    QTest::newRow("ko_KR, designator first") << "yy. M. d."
                                             << "AP h:mm" << true << "yy/M/d."
                                             << ". "
                                             << ":" << false << false << true;
    // "B", the day period, counts as a designator just as "AP" does. It gives a 12-hour clock with
    // the designator first, even with no blank before the hour.
    QTest::newRow("zh_TW, day period first") << "y/M/d"
                                             << "Bh:mm" << true << "y/M/d"
                                             << "/"
                                             << ":" << false << false << true;
    QTest::newRow("C, month name") << "d MMM yyyy"
                                   << "HH:mm:ss" << false << "d/MMM/yyyy"
                                   << " "
                                   << ":" << true << true << false;
    // Only what stands between the date fields becomes a slash. The blank, the quoted letter and
    // the full stop after the day are kept as they are, quotes included.
    QTest::newRow("literal letters quoted") << "yyyy-MM-dd 'г'."
                                            << "H.mm" << false << "yyyy/MM/dd 'г'."
                                            << "-"
                                            << "." << false << true << false;
    // The separator loses its quotes, and the quoted "h" must not be read as a 12-hour field: the
    // clock stays at 24 hours.
    QTest::newRow("quoted time separator") << "yyyy-MM-dd"
                                           << "HH 'h' mm" << false << "yyyy/MM/dd"
                                           << "-"
                                           << " h " << true << true << false;
    // The era goes together with the blank after it, so the pattern does not begin with a space.
    // The next row has the era kept because eastAsian is false.
    QTest::newRow("era dropped for East Asian") << "gg y/M/d"
                                                << "H:mm" << true << "y/M/d"
                                                << "/"
                                                << ":" << false << true << false;
    QTest::newRow("era kept elsewhere") << "y/M/d gg"
                                        << "H:mm" << false << "y/M/d gg"
                                        << "/"
                                        << ":" << false << true << false;
}

void LocaleSettingsTest::fromPatterns()
{
    QFETCH(QString, qtDate);
    QFETCH(QString, qtTime);
    QFETCH(bool, eastAsian);
    const RegionalSettings s = RegionalSettingsFromPatterns(qtDate, qtTime, eastAsian);
    // QTEST compares with the current row's column of that name, which is why the expected values
    // are not fetched above.
    QTEST(s.shortDatePattern, "pattern");
    QTEST(s.dateSeparator, "dateSep");
    QTEST(s.timeSeparator, "timeSep");
    QTEST(s.hourLeadingZero, "leadingZero");
    QTEST(s.twentyFourHour, "h24");
    QTEST(s.designatorBeforeHour, "before");
}

void LocaleSettingsTest::fromLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("morning");
    QTest::addColumn<QString>("evening");

    QTest::newRow("zh_CN") << "zh_CN"
                           << "2026/12/5"
                           << "08:05:09"
                           << "20:05:09";
    // These expected texts rest on the locale data that Qt carries, so a Qt release that changes a
    // locale's patterns or day period names can change them.
    QTest::newRow("zh_TW") << "zh_TW"
                           << "2026/12/5"
                           << "上午 8:05:09"
                           << "下午 8:05:09";
    QTest::newRow("en_US") << "en_US"
                           << "12/5/26"
                           << "8:05:09 AM"
                           << "8:05:09 PM";
    QTest::newRow("de_DE") << "de_DE"
                           << "05.12.26"
                           << "08:05:09"
                           << "20:05:09";
    // The full round trip of a two-character separator: the pattern "yy/M/d." with ". " for each
    // slash gives "26. 12. 5.".
    QTest::newRow("ko_KR") << "ko_KR"
                           << "26. 12. 5."
                           << "오전 8:05:09"
                           << "오후 8:05:09";
}

void LocaleSettingsTest::fromLocale()
{
    QFETCH(QString, locale);
    // The locale is built from its name and not taken from the system, so the result does not
    // depend on the machine's own settings.
    const RegionalSettings s = RegionalSettingsFromLocale(QLocale(locale));
    // A one-digit day with a two-digit month shows both a padding mistake and a swap of day and
    // month.
    const QDate date(2026, 12, 5);
    QTEST(DateText(date, s), "dateText");
    QTEST(TimeText(QTime(8, 5, 9), s), "morning");
    QTEST(TimeText(QTime(20, 5, 9), s), "evening");
}

// Windows's fields as GetLocaleInfoEx gives them: picture, date separator, time
// separator, leading zero, clock, AM, PM, designator position, language.
void LocaleSettingsTest::fromLocaleInfo_data()
{
    // Each list needs all nine entries, because fromLocaleInfo reads the indexes 0 to 8 without
    // checking the size.
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("morning");
    QTest::addColumn<QString>("evening");

    // Clock "1" is the 24-hour clock. The designators are filled in and placed first here, yet
    // must not appear in the text.
    QTest::newRow("zh-CN") << QStringList{"yyyy/M/d", "/", ":", "0", "1", "上午", "下午", "1", "zh"}
                           << "2026/12/5"
                           << "8:05:09"
                           << "20:05:09";
    QTest::newRow("en-US") << QStringList{"M/d/yyyy", "/", ":", "0", "0", "AM", "PM", "0", "en"}
                           << "12/5/2026"
                           << "8:05:09 AM"
                           << "8:05:09 PM";
    QTest::newRow("de-DE") << QStringList{"dd.MM.yyyy", ".", ":", "1", "1", "", "", "0", "de"}
                           << "05.12.2026"
                           << "08:05:09"
                           << "20:05:09";
    // Position "1" puts the designator before the hour, position "0" after it.
    QTest::newRow("ko-KR, designator first")
        << QStringList{"yyyy-MM-dd", "-", ":", "0", "0", "오전", "오후", "1", "ko"} << "2026-12-05"
        << "오전 8:05:09"
        << "오후 8:05:09";
    // The time separator is used at both places, "08.05.09", and the leading zero applies on the
    // 12-hour clock too.
    QTest::newRow("separator changed by the user")
        << QStringList{"yyyy-M-d", "-", ".", "1", "0", "am", "pm", "0", "fr"} << "2026-12-5"
        << "08.05.09 am"
        << "08.05.09 pm";
    // The language alone decides that the era is dropped here; the picture itself asks for it with
    // "gg".
    QTest::newRow("era dropped for Japanese")
        << QStringList{"gg yyyy/M/d", "/", ":", "0", "1", "", "", "0", "ja"} << "2026/12/5"
        << "8:05:09"
        << "20:05:09";
    // Without respect for the quotes, the "d" of 'de' would be replaced by the day number.
    QTest::newRow("quoted letters stay")
        << QStringList{"d 'de' MMMM", " ", ":", "0", "1", "", "", "0", "es"} << "5 de diciembre"
        << "8:05:09"
        << "20:05:09";
}

void LocaleSettingsTest::fromLocaleInfo()
{
    QFETCH(QStringList, fields);
    LocaleInfoFields f;
    f.shortDate = fields[0];
    f.dateSeparator = fields[1];
    f.timeSeparator = fields[2];
    f.leadingZero = fields[3];
    f.clock = fields[4];
    f.am = fields[5];
    f.pm = fields[6];
    f.markPosition = fields[7];
    f.language = fields[8];
    // Month m goes to index m - 1. Only December gets a name; the others hold their number, so a
    // lookup one place off would show "11" instead of "diciembre".
    for (int m = 1; m <= 12; ++m)
        f.longMonthNames << (m == 12 ? QStringLiteral("diciembre") : QString::number(m));
    f.shortMonthNames = f.longMonthNames;
    const RegionalSettings s = RegionalSettingsFromLocaleInfo(f);
    QTEST(DateText(QDate(2026, 12, 5), s), "dateText");
    QTEST(TimeText(QTime(8, 5, 9), s), "morning");
    QTEST(TimeText(QTime(20, 5, 9), s), "evening");
}

// This main creates no application object, so the functions under test must work without one. The
// .moc include that follows is needed because a Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(LocaleSettingsTest)
#include "tst_localesettings.moc"
