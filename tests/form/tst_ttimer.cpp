#include "vcl/TTimer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

// The timer semantics the handlers rely on. "No tick before" is never judged by a sleep:
// a reference timer due later is the clock. Qt delivers expired timers in the order they
// fall due, so when the reference fires, any tick due earlier has been delivered, however
// late the process was scheduled. Bounds on waiting only end a test that hangs.
class TTimerTest : public QObject
{
    Q_OBJECT

private slots:
    void sameStateKeepsPeriod();
    void disabledGivesNoTick();
    void enableStartsFreshPeriod();
    void disableStopsAtOnce();
};

namespace {

constexpr int Hang = 10000;

// How early a period may end, in ns: Windows counts timers in whole milliseconds
// against a finer clock, and under wine a 400 ms period was seen to end 0.2 ms short.
constexpr qint64 Granularity = 1'000'000;

// Runs a precise reference timer of this period until atTick returns false; false when it
// did not get that far within the hang bound.
bool referenceTicks(int period, const std::function<bool()> &atTick)
{
    QTimer reference;
    reference.setTimerType(Qt::PreciseTimer);
    bool done = false;
    QObject::connect(&reference, &QTimer::timeout, [&] {
        if (!atTick()) {
            reference.stop();
            done = true;
        }
    });
    reference.start(period);
    return QTest::qWaitFor([&] { return done; }, Hang);
}

// The number of ticks seen when a reference single shot of this delay fires, or -1.
qsizetype ticksAfter(int delay, const QSignalSpy &ticks)
{
    qsizetype seen = -1;
    referenceTicks(delay, [&] {
        seen = ticks.size();
        return false;
    });
    return seen;
}

} // namespace

void TTimerTest::sameStateKeepsPeriod()
{
    // Re-asserting the state every 100 ms must not push a 250 ms tick back: the tick comes
    // before the reference's third. Were the period restarted, it never would.
    TTimer timer;
    timer.setInterval(250);
    QSignalSpy ticks(&timer, &TTimer::timeout);
    int references = 0;
    qsizetype seen = -1;
    QVERIFY(referenceTicks(100, [&] {
        if (++references == 3) {
            seen = ticks.size();
            return false;
        }
        timer.setEnabled(true);
        timer.setInterval(250);
        return true;
    }));
    QVERIFY(seen >= 1);
}

void TTimerTest::disabledGivesNoTick()
{
    TTimer timer;
    timer.setEnabled(false);
    timer.setInterval(100);
    QSignalSpy ticks(&timer, &TTimer::timeout);
    QCOMPARE(ticksAfter(300, ticks), 0);

    // enabled again: the first tick a whole interval later
    QElapsedTimer sinceEnabling;
    qint64 firstTick = -1;
    connect(&timer, &TTimer::timeout, this, [&] {
        if (firstTick < 0)
            firstTick = sinceEnabling.nsecsElapsed();
    });
    sinceEnabling.start();
    timer.setEnabled(true);
    QVERIFY(QTest::qWaitFor([&] { return firstTick >= 0; }, Hang));
    QVERIFY2(firstTick >= 100'000'000 - Granularity,
             qPrintable(QString::number(firstTick / 1e6) + " ms"));
}

void TTimerTest::enableStartsFreshPeriod()
{
    // Switched off and on halfway through a period, the timer starts a new one: its next
    // tick comes after a reference of 3/4 period started just before. A timer that kept
    // its phase would tick first.
    TTimer timer;
    timer.setInterval(400);
    QSignalSpy ticks(&timer, &TTimer::timeout);
    QTimer threeQuarters;
    threeQuarters.setTimerType(Qt::PreciseTimer);
    threeQuarters.setSingleShot(true);
    qsizetype atEnabling = -1;
    qsizetype atReference = -1;
    connect(&threeQuarters, &QTimer::timeout, this, [&] { atReference = ticks.size(); });
    QElapsedTimer sinceEnabling;
    qint64 nextTick = -1;
    connect(&timer, &TTimer::timeout, this, [&] {
        if (atEnabling >= 0 && nextTick < 0)
            nextTick = sinceEnabling.nsecsElapsed();
    });
    QVERIFY(referenceTicks(200, [&] {
        threeQuarters.start(300);
        sinceEnabling.start();
        timer.setEnabled(false);
        timer.setEnabled(true);
        atEnabling = ticks.size();
        return false;
    }));
    QVERIFY(QTest::qWaitFor([&] { return atReference >= 0 && nextTick >= 0; }, Hang));
    QCOMPARE(atReference, atEnabling);
    // A kept phase would tick some 200 ms after the enabling.
    QVERIFY2(nextTick >= 400'000'000 - Granularity,
             qPrintable(QString::number(nextTick / 1e6) + " ms"));
}

void TTimerTest::disableStopsAtOnce()
{
    TTimer timer;
    timer.setInterval(50);
    QSignalSpy ticks(&timer, &TTimer::timeout);
    QVERIFY(ticks.wait(Hang));
    timer.setEnabled(false);
    const qsizetype seen = ticks.size();
    // four periods by the reference: a timer still running would have ticked
    QCOMPARE(ticksAfter(200, ticks), seen);
}

QTEST_MAIN(TTimerTest)
#include "tst_ttimer.moc"
