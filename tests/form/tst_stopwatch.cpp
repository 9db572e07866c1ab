/*
 * Drives the form's stopwatch by calling its click and timer handlers directly, so elapsed time is
 * a count of handler calls, not of real seconds. Start and stop stamps come from the fake clock,
 * which a test sets before the click that reads it. The counters are globals, so a new form for
 * each test is not enough and init zeroes them too.
 */
#include "FakePlatform.h"
#include "Unit1.h"

#include <QTest>

#include <memory>

// The stopwatch, driven through its handlers.
class StopwatchTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ticks_data();
    void ticks();
    void startStopResumeClear();
    void countsUnderBox();

private:
    std::unique_ptr<FakePlatform> platform_;
    Platform services_;
    std::unique_ptr<TForm1> form_;
};

void StopwatchTest::init()
{
    platform_ = std::make_unique<FakePlatform>();
    services_ = platform_->Services();
    form_ = std::make_unique<TForm1>(services_);
    // A ticks row ends with the stopwatch still running; zeroing here keeps its count out of the
    // next test.
    StopwatchHours = StopwatchMinutes = StopwatchSeconds = 0;
}

void StopwatchTest::cleanup()
{
    // The form goes first because it was built on services obtained from platform_.
    form_.reset();
    platform_.reset();
}

void StopwatchTest::ticks_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("elapsed");
    QTest::newRow("none") << 0 << "0 时 0 分 0 秒 ";
    QTest::newRow("first") << 1 << "0 时 0 分 1 秒 ";
    QTest::newRow("59") << 59 << "0 时 0 分 59 秒 ";
    QTest::newRow("60") << 60 << "0 时 1 分 0 秒 ";
    QTest::newRow("3599") << 3599 << "0 时 59 分 59 秒 ";
    QTest::newRow("3600") << 3600 << "1 时 0 分 0 秒 ";
    // 3661 is 3600 + 60 + 1, so both carries show in one text.
    QTest::newRow("3661") << 3661 << "1 时 1 分 1 秒 ";
    QTest::newRow("100 hours") << 100 * 3600 << "100 时 0 分 0 秒 ";
}

void StopwatchTest::ticks()
{
    QFETCH(int, ticks);
    QFETCH(QString, elapsed);
    form_->Button1Click(form_->Button1);
    for (int i = 0; i < ticks; ++i)
        form_->Timer2Timer(form_->Timer2);
    QCOMPARE(form_->Edit3->text(), elapsed);
    // Hours get no upper bound here: 360000 ticks must read 100 hours, with no carry into days.
    QVERIFY(StopwatchSeconds >= 0 && StopwatchSeconds < 60);
    QVERIFY(StopwatchMinutes >= 0 && StopwatchMinutes < 60);
}

void StopwatchTest::startStopResumeClear()
{
    TForm1 &f = *form_;
    const QString notStarted = QStringLiteral("尚未开始计时");

    // clearing at program start changes nothing visible
    f.Button2Click(f.Button2);
    QCOMPARE(f.Edit1->text(), notStarted);
    QCOMPARE(f.Edit3->text(), notStarted);

    platform_->clock.now = QDateTime(QDate(2026, 12, 20), QTime(20, 5, 9));
    f.Button1Click(f.Button1);
    QCOMPARE(f.Button1->text(), QStringLiteral("停止计时"));
    QVERIFY(f.Timer2->enabled());
    QVERIFY(!f.Button2->isEnabled());
    QCOMPARE(f.Edit1->text(), QStringLiteral("2026/12/20  20:05:09"));
    QCOMPARE(f.Edit2->text(), QStringLiteral("尚未停止计时"));
    QCOMPARE(f.Edit3->text(), QStringLiteral("0 时 0 分 0 秒 "));

    for (int i = 0; i < 75; ++i)
        f.Timer2Timer(f.Timer2);
    platform_->clock.now = QDateTime(QDate(2026, 12, 21), QTime(7, 0, 0));
    f.Button1Click(f.Button1);
    QCOMPARE(f.Button1->text(), QStringLiteral("开始计时"));
    QVERIFY(!f.Timer2->enabled());
    QVERIFY(f.Button2->isEnabled());
    QCOMPARE(f.Edit1->text(), QStringLiteral("2026/12/20  20:05:09"));
    QCOMPARE(f.Edit2->text(), QStringLiteral("2026/12/21  7:00:00"));
    QCOMPARE(f.Edit3->text(), QStringLiteral("0 时 1 分 15 秒 ")); // the run that ended
    // The text keeps the ended run, 75 ticks as 1 minute 15, while the counters behind it are
    // already back at zero.
    QCOMPARE(StopwatchSeconds + StopwatchMinutes + StopwatchHours, 0);

    // starting again begins from zero with a new start stamp
    platform_->regional.settings.hourLeadingZero = true;
    // The clock has not moved since the stop, so 7:00:00 turning into 07:00:00 comes from the
    // changed setting alone.
    f.Button1Click(f.Button1);
    QCOMPARE(f.Edit1->text(), QStringLiteral("2026/12/21  07:00:00"));
    QCOMPARE(f.Edit2->text(), QStringLiteral("尚未停止计时"));
    QCOMPARE(f.Edit3->text(), QStringLiteral("0 时 0 分 0 秒 "));
    f.Timer2Timer(f.Timer2);
    QCOMPARE(f.Edit3->text(), QStringLiteral("0 时 0 分 1 秒 "));

    f.Button1Click(f.Button1);
    f.Button2Click(f.Button2);
    QCOMPARE(f.Edit1->text(), notStarted);
    QCOMPARE(f.Edit2->text(), notStarted);
    QCOMPARE(f.Edit3->text(), notStarted);
    f.Button1Click(f.Button1);
    QCOMPARE(f.Edit3->text(), QStringLiteral("0 时 0 分 0 秒 "));
}

void StopwatchTest::countsUnderBox()
{
    // The countdown's end box is open while the stopwatch's timer ticks.
    TForm1 &f = *form_;
    f.Button1Click(f.Button1);
    // With 1 in Edit6 the countdown ends at its first tick, so a single Timer3Timer call opens the
    // box.
    f.Edit6->setText(QStringLiteral("1"));
    f.Button3Click(f.Button3);
    // These two ticks arrive before Timer3Timer has returned, and both must be counted.
    platform_->boxes.whileOpen = [&f] {
        f.Timer2Timer(f.Timer2);
        f.Timer2Timer(f.Timer2);
    };
    f.Timer3Timer(f.Timer3);
    QCOMPARE(platform_->boxes.shown.size(), 1);
    QCOMPARE(f.Edit3->text(), QStringLiteral("0 时 0 分 2 秒 "));
    QCOMPARE(f.Button1->text(), QStringLiteral("停止计时"));
}

QTEST_MAIN(StopwatchTest)
#include "tst_stopwatch.moc"
