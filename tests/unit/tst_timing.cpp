/*
 * Two table-driven checks that need no application object: the text made from hours, minutes and
 * seconds, and the test that decides which characters a time entry accepts. Qt Test runs each
 * function once for each row that the _data function of the same name adds, so a new case needs
 * only a new row. The two pairs share no state.
 */
#include "core/ElapsedText.h"
#include "core/TimeEntry.h"

#include <QTest>

// The stopwatch's elapsed text and the time entry fields' character test.
class TimingTest : public QObject
{
    Q_OBJECT

private slots:
    void elapsedText_data();
    void elapsedText();
    void timeEntryChar_data();
    void timeEntryChar();
};

void TimingTest::elapsedText_data()
{
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    // The comparison is exact, so the blank after the last unit is part of the expected text.
    QTest::newRow("zero") << 0 << 0 << 0 << "0 时 0 分 0 秒 ";
    QTest::newRow("no leading zeros") << 1 << 2 << 3 << "1 时 2 分 3 秒 ";
    QTest::newRow("largest minute and second") << 0 << 59 << 59 << "0 时 59 分 59 秒 ";
    QTest::newRow("hours without limit") << 100000 << 0 << 0 << "100000 时 0 分 0 秒 ";
}

void TimingTest::elapsedText()
{
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(ElapsedText(hours, minutes, seconds), text);
}

void TimingTest::timeEntryChar_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("backspace") << 8 << true;
    QTest::newRow("full stop") << int('.') << true;
    QTest::newRow("0") << int('0') << true;
    QTest::newRow("9") << int('9') << true;
    QTest::newRow("slash, just below 0") << int('/') << false;
    QTest::newRow("colon, just above 9") << int(':') << false;
    QTest::newRow("comma") << int(',') << false;
    QTest::newRow("minus") << int('-') << false;
    QTest::newRow("blank") << int(' ') << false;
    QTest::newRow("letter") << int('a') << false;
    QTest::newRow("NUL") << 0 << false;
    QTest::newRow("tab") << 9 << false;
    QTest::newRow("line feed") << 10 << false;
    QTest::newRow("carriage return") << 13 << false;
    QTest::newRow("escape") << 27 << false;
    QTest::newRow("Ctrl+A") << 1 << false;
    QTest::newRow("Ctrl+V") << 0x16 << false;
    QTest::newRow("DEL") << 0x7f << false;
    // 0x108 is 8 + 256 and 0x130 is '0' (0x30) + 256: a test that looked at the low byte alone
    // would accept both.
    QTest::newRow("backspace + 256") << 0x108 << false;
    QTest::newRow("digit + 256") << 0x130 << false;
    QTest::newRow("full-width 1") << 0xff11 << false;
    QTest::newRow("Arabic-Indic 3") << 0x0663 << false;
    QTest::newRow("ideographic full stop") << 0x3002 << false;
}

void TimingTest::timeEntryChar()
{
    QFETCH(int, code);
    QFETCH(bool, accepted);
    // Through char16_t the codes above 0xff arrive whole, which the rows from 0x108 on depend on.
    QCOMPARE(IsTimeEntryChar(QChar(char16_t(code))), accepted);
}

QTEST_APPLESS_MAIN(TimingTest)
#include "tst_timing.moc"
