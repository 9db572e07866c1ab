#include "vcl/TTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

// The timer keeps its period when set to the state it already has.
class TTimerTest : public QObject
{
    Q_OBJECT

private slots:
    void sameStateKeepsPeriod();
    void enableStartsFreshPeriod();
    void disableStopsAtOnce();
};

void TTimerTest::sameStateKeepsPeriod()
{
    TTimer timer;
    timer.setInterval(300);
    QSignalSpy ticks(&timer, &TTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    // re-asserting the state every 100 ms must not push the tick back
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(100);
        timer.setEnabled(true);
        timer.setInterval(300);
    }
    QVERIFY(ticks.size() >= 1);
}

void TTimerTest::enableStartsFreshPeriod()
{
    TTimer timer;
    timer.setEnabled(false);
    timer.setInterval(200);
    QSignalSpy ticks(&timer, &TTimer::timeout);
    QTest::qWait(300);
    QCOMPARE(ticks.size(), 0);
    timer.setEnabled(true);
    QTest::qWait(100);
    QCOMPARE(ticks.size(), 0); // the first tick comes a whole interval after enabling
    QTRY_COMPARE(ticks.size(), 1);
}

void TTimerTest::disableStopsAtOnce()
{
    TTimer timer;
    timer.setInterval(50);
    QSignalSpy ticks(&timer, &TTimer::timeout);
    QTRY_VERIFY(ticks.size() >= 1);
    timer.setEnabled(false);
    const qsizetype seen = ticks.size();
    QTest::qWait(150);
    QCOMPARE(ticks.size(), seen);
}

QTEST_MAIN(TTimerTest)
#include "tst_ttimer.moc"
