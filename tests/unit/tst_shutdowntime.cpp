/*
 * Drives the scheduled shutdown's functions with fixed times, so no test waits or reads the real
 * clock. ClockMatches is the reference: a table pins down which texts it accepts, and
 * ShutdownTarget is then compared with a search through the whole day by ClockMatches. ShutdownDue
 * gets two readings built from each row, holding wall time, time since start and time awake. The
 * notice functions take plain times of day.
 */
#include "core/ShutdownTime.h"

#include <QTest>

// The clock-match rule of the scheduled shutdown, checked against every second of a
// day: a target either matches exactly one second, whatever its milliseconds, or never.
// Then the tick's decision from two readings, which also catches up a second that no
// tick read. Last, the warning a minute before: which fields can fire, and the
// readings that fall within its span.
class ShutdownTimeTest : public QObject
{
    Q_OBJECT

private slots:
    void matchesOnlyItsSecond_data();
    void matchesOnlyItsSecond();
    void dueFromTwoReadings_data();
    void dueFromTwoReadings();
    void targetOfFieldsThatCanFire();
    void noticeSpan_data();
    void noticeSpan();
    void noticeBody_data();
    void noticeBody();
};

void ShutdownTimeTest::matchesOnlyItsSecond_data()
{
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QTime>("fires"); // invalid: never

    // A default QTime is invalid, which marks the rows that must match no second at all.
    const QTime never;
    // Three zeros are a real target, midnight, and do not mean that nothing is set.
    QTest::newRow("default fields fire at midnight") << "0"
                                                     << "0"
                                                     << "0" << QTime(0, 0, 0);
    QTest::newRow("last second of the day") << "23"
                                            << "59"
                                            << "59" << QTime(23, 59, 59);
    QTest::newRow("5 o'clock") << "5"
                               << "0"
                               << "0" << QTime(5, 0, 0);
    QTest::newRow("minute and second only") << "0"
                                            << "7"
                                            << "30" << QTime(0, 7, 30);
    // A field counts only in its plain decimal form. "05" is therefore not hour 5, and the
    // shutdown never fires, even though a number conversion would give 5.
    QTest::newRow("leading zero hour") << "05"
                                       << "0"
                                       << "0" << never;
    QTest::newRow("leading zero second") << "5"
                                         << "0"
                                         << "00" << never;
    QTest::newRow("full stop") << "1.5"
                               << "0"
                               << "0" << never;
    // Values out of range never match; hour 24 does not carry over to midnight of the next day.
    QTest::newRow("hour 24") << "24"
                             << "0"
                             << "0" << never;
    QTest::newRow("minute 60") << "0"
                               << "60"
                               << "0" << never;
    QTest::newRow("second 60") << "0"
                               << "0"
                               << "60" << never;
    // pasted texts that a number conversion would accept
    QTest::newRow("leading blank") << " 5"
                                   << "0"
                                   << "0" << never;
    QTest::newRow("plus sign") << "+5"
                               << "0"
                               << "0" << never;
    QTest::newRow("empty hour") << ""
                                << "0"
                                << "0" << never;
}

void ShutdownTimeTest::matchesOnlyItsSecond()
{
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, second);
    QFETCH(QTime, fires);

    QList<QTime> matched;
    // Goes through all 86,400 seconds and collects every match, so a second match fails the test
    // just as a missing one does.
    for (int s = 0; s < 24 * 3600; ++s) {
        const QTime t = QTime(0, 0).addSecs(s);
        if (ClockMatches(t, hour, minute, second))
            matched << t;
    }
    QCOMPARE(matched, fires.isValid() ? QList<QTime>{fires} : QList<QTime>{});
    // The last millisecond of the target second must still match.
    if (fires.isValid())
        QVERIFY(ClockMatches(fires.addMSecs(999), hour, minute, second));
}

namespace {

// Only the day varies; the rows that cross midnight go from day 20 to day 21.
QDateTime At(int day, int h, int m, int s, int ms)
{
    return QDateTime(QDate(2026, 12, day), QTime(h, m, s, ms));
}

} // namespace

void ShutdownTimeTest::dueFromTwoReadings_data()
{
    QTest::addColumn<QDateTime>("previous"); // the tick before, or the arming
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<qint64>("elapsedMs"); // by the tick count: wall time, sleep included
    QTest::addColumn<qint64>("asleepMs");  // -1: the system does not tell
    QTest::addColumn<QString>("fields");   // hour:minute:second
    QTest::addColumn<bool>("fires");

    // A tick whose wall clock moved as much as the tick count.
    const auto row = [](const char *name, const QDateTime &previous, const QDateTime &now,
                        const char *fields, bool fires, qint64 asleepMs = 0) {
        // The elapsed time is taken from the two wall times, so it is negative where the clock is
        // set back: from 5:00:03.000 to 4:59:59.500 it is -3500.
        QTest::newRow(name) << previous << now << previous.msecsTo(now) << asleepMs
                            << QString::fromLatin1(fields) << fires;
    };
    row("on time in the target second", At(20, 4, 59, 59, 300), At(20, 5, 0, 0, 300), "5:0:0",
        true);
    row("on time after the target second", At(20, 5, 0, 0, 300), At(20, 5, 0, 1, 300), "5:0:0",
        false);
    // Neither reading lies in second 5:00:00, so it can only be found by looking at the seconds
    // between them. The gap is 1,001 ms.
    row("1 ms before the boundary, then 1 ms after the next", At(20, 4, 59, 59, 999),
        At(20, 5, 0, 1, 0), "5:0:0", true);
    row("1 ms before the boundary, then 1 ms after it", At(20, 4, 59, 59, 999), At(20, 5, 0, 0, 1),
        "5:0:0", true);
    // Both readings lie in the target second and the answer is still true, because the present
    // reading counts on its own. A caller that must act once has to see to that itself.
    row("1 ms after the boundary, then 1 ms before the next", At(20, 5, 0, 0, 1),
        At(20, 5, 0, 0, 999), "5:0:0", true);
    // The second of the previous reading is not searched again: 5:00:00.000 already belongs to the
    // target second, so that tick was the one to fire.
    row("previous exactly at the target's boundary", At(20, 5, 0, 0, 0), At(20, 5, 0, 1, 0),
        "5:0:0", false);
    row("the skipped second is not the target", At(20, 4, 59, 58, 999), At(20, 5, 0, 0, 0),
        "4:59:58", false);
    row("a tick 3 s late", At(20, 4, 59, 58, 500), At(20, 5, 0, 1, 500), "5:0:0", true);
    // The catch-up reaches back 5,000 ms, limit included. One millisecond more, as in the next
    // row, and the target is missed although it lies between the readings.
    row("gap of 5 s", At(20, 4, 59, 56, 0), At(20, 5, 0, 1, 0), "5:0:0", true);
    row("gap of 5 s and 1 ms", At(20, 4, 59, 55, 999), At(20, 5, 0, 1, 0), "5:0:0", false);
    row("midnight", At(20, 23, 59, 59, 999), At(21, 0, 0, 1, 0), "0:0:0", true);
    row("the day's last second, caught up after midnight", At(20, 23, 59, 58, 999),
        At(21, 0, 0, 0, 0), "23:59:59", true);
    // Catching up follows the same text rule as a direct match, so "05" finds nothing here either.
    row("leading zero, never caught up", At(20, 4, 59, 59, 999), At(20, 5, 0, 1, 0), "05:0:0",
        false);
    // With the present reading earlier than the previous one, no seconds lie between them to look
    // into. The next row lands on the target itself, and that reading counts.
    row("clock set back across the target", At(20, 5, 0, 3, 0), At(20, 4, 59, 59, 500), "5:0:0",
        false);
    row("clock set back onto the target", At(20, 5, 0, 3, 0), At(20, 5, 0, 0, 200), "5:0:0", true);
    // A jump of an hour is far over the 5-second limit, so the target passed on the way is
    // dropped. Landing exactly on it, as in the next row, still fires.
    row("clock set an hour on across the target", At(20, 4, 30, 0, 0), At(20, 5, 30, 0, 0), "5:0:0",
        false);
    row("clock set an hour on onto the target", At(20, 4, 0, 0, 200), At(20, 5, 0, 0, 200), "5:0:0",
        true);
    // Of the 3,000 ms gap 2,000 were spent asleep. A target that passed during sleep must not shut
    // the machine down after it wakes.
    row("slept through the target", At(20, 4, 59, 58, 500), At(20, 5, 0, 1, 500), "5:0:0", false,
        2000);
    // Sleep only stops the catch-up. Here 599,000 of 600,300 ms were asleep, yet the present
    // reading lies in the target second and fires.
    row("slept until the target second", At(20, 4, 50, 0, 0), At(20, 5, 0, 0, 300), "5:0:0", true,
        599'000);
    // Up to 250 ms of difference between time elapsed and time awake is tolerated; at 251 ms, in
    // the next row, it counts as sleep.
    row("a quarter second unaccounted for", At(20, 4, 59, 58, 500), At(20, 5, 0, 1, 500), "5:0:0",
        true, 250);
    row("more than a quarter second asleep", At(20, 4, 59, 58, 500), At(20, 5, 0, 1, 500), "5:0:0",
        false, 251);
    // Without the time awake, sleep cannot be ruled out, so nothing is caught up.
    row("time awake unknown", At(20, 4, 59, 59, 999), At(20, 5, 0, 1, 0), "5:0:0", false, -1);
    row("time awake unknown, own reading still counts", At(20, 4, 59, 59, 300),
        At(20, 5, 0, 0, 300), "5:0:0", true, -1);
    // Re-arming: the previous reading is the new arming's, so a second read before a
    // cancel is not looked into again.
    row("armed in the target second", At(20, 5, 0, 0, 600), At(20, 5, 0, 1, 600), "5:0:0", false);
    // The arming came 1 ms before the target second and the next reading after it, so 5:00:00 lies
    // wholly between the two and is caught up.
    row("armed just before the target second", At(20, 4, 59, 59, 999), At(20, 5, 0, 1, 2), "5:0:0",
        true);

    // The wall clock stepped 3 s forward by time synchronisation: the tick count shows a
    // second's tick, and nothing slept.
    QTest::newRow("clock stepped 3 s forward")
        << At(20, 4, 59, 58, 500) << At(20, 5, 0, 2, 500) << qint64(1000) << qint64(0)
        << QStringLiteral("5:0:0") << true;
    // The previous reading, 5:00:00.500, is in the target second itself, so the search starts at
    // 5:00:01 and the step forward does not fire it again.
    QTest::newRow("clock stepped 3 s forward, the target passed before")
        << At(20, 5, 0, 0, 500) << At(20, 5, 0, 4, 500) << qint64(1000) << qint64(0)
        << QStringLiteral("5:0:0") << false;
}

void ShutdownTimeTest::dueFromTwoReadings()
{
    QFETCH(QDateTime, previous);
    QFETCH(QDateTime, now);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, asleepMs);
    QFETCH(QString, fields);
    QFETCH(bool, fires);

    const QStringList parts = fields.split(QLatin1Char(':'));
    // Start values with 200,000 ms of earlier sleep in them. Only the growth between the two
    // readings may count, or every row would look as if the machine had slept.
    ShutdownReading before{previous, 7'200'000, 7'000'000};
    // A negative elapsed time wraps in the unsigned addition and comes out right: 7,200,000 with
    // -3500 gives 7,196,500.
    ShutdownReading after{now, before.sinceStart + std::uint64_t(elapsedMs), std::nullopt};
    // The time awake grows by the elapsed time less the sleep: 3,000 ms with 2,000 asleep gives
    // 7,001,000. For -1 neither reading has a value.
    if (asleepMs >= 0)
        after.awake = *before.awake + std::uint64_t(elapsedMs - asleepMs);
    else
        before.awake.reset();
    QCOMPARE(ShutdownDue(before, after, parts[0], parts[1], parts[2]), fires);
}

void ShutdownTimeTest::targetOfFieldsThatCanFire()
{
    // Exactly the fields that match some second of the day have a target, and it is
    // the second they match. Each text in each field, the other two plain.
    const QStringList texts = {"0",  "7",  "07", "23",  "24", "59", "60", "-0",         "-1",
                               "+5", " 5", "5 ", "1.5", "",   "00", "٥",  "99999999999"};
    for (int field = 0; field < 3; ++field) {
        for (const QString &text : texts) {
            // The other two fields are always valid, so the text under test alone decides. "59",
            // for one, is a target as minute or second but not as hour.
            QStringList parts = {QStringLiteral("23"), QStringLiteral("30"), QStringLiteral("0")};
            parts[field] = text;
            // Stays empty if no second matches, and must then equal an empty ShutdownTarget. The
            // first match is enough, as the table test shows that a match is unique.
            std::optional<QTime> matched;
            for (int at = 0; at < 24 * 3600 && !matched; ++at) {
                const QTime t = QTime(0, 0).addSecs(at);
                if (ClockMatches(t, parts[0], parts[1], parts[2]))
                    matched = t;
            }
            QCOMPARE(ShutdownTarget(parts[0], parts[1], parts[2]), matched);
        }
    }
}

void ShutdownTimeTest::noticeSpan_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QTime>("target");
    QTest::addColumn<bool>("due");

    // Whole seconds are compared and milliseconds dropped: 23:28:59.999 counts as 61 s ahead
    // although barely more than 60 s remain.
    QTest::newRow("61 s ahead") << QTime(23, 28, 59, 999) << QTime(23, 30, 0) << false;
    QTest::newRow("60 s ahead") << QTime(23, 29, 0, 0) << QTime(23, 30, 0) << true;
    QTest::newRow("60 s ahead, late in the second")
        << QTime(23, 29, 0, 999) << QTime(23, 30, 0) << true;
    QTest::newRow("1 s ahead") << QTime(23, 29, 59, 500) << QTime(23, 30, 0) << true;
    // The span runs from 60 s down to 1 s ahead. At 0 s the shutdown itself is due, so there is no
    // warning any more.
    QTest::newRow("in the target second") << QTime(23, 30, 0, 100) << QTime(23, 30, 0) << false;
    QTest::newRow("just past the target") << QTime(23, 30, 1) << QTime(23, 30, 0) << false;
    // A target earlier in the day than the present time belongs to the next day: 86,400 - 86,370 =
    // 30 s ahead.
    QTest::newRow("midnight 30 s ahead") << QTime(23, 59, 30) << QTime(0, 0, 0) << true;
    QTest::newRow("just after midnight") << QTime(0, 0, 10) << QTime(0, 0, 50) << true;
    QTest::newRow("across midnight, 60 s ahead") << QTime(23, 59, 30) << QTime(0, 0, 30) << true;
    QTest::newRow("across midnight, 61 s ahead") << QTime(23, 59, 29) << QTime(0, 0, 30) << false;
    // Just past the target, the next one is 86,399 s away. A plain difference of -1 must not pass
    // as less than 60.
    QTest::newRow("a day less a second ahead") << QTime(5, 0, 1) << QTime(5, 0, 0) << false;
    QTest::newRow("an hour ahead") << QTime(4, 0, 0) << QTime(5, 0, 0) << false;
}

void ShutdownTimeTest::noticeSpan()
{
    QFETCH(QTime, now);
    QFETCH(QTime, target);
    QFETCH(bool, due);
    QCOMPARE(ShutdownNoticeDue(now, target), due);
}

void ShutdownTimeTest::noticeBody_data()
{
    QTest::addColumn<QTime>("target");
    QTest::addColumn<QString>("body");
    QTest::newRow("23:30:00") << QTime(23, 30, 0) << QStringLiteral("将于 23:30:00 关机");
    QTest::newRow("midnight") << QTime(0, 0, 0) << QStringLiteral("将于 00:00:00 关机");
    // The body pads each part to two digits, though the fields for this target would be typed as
    // 5, 7 and 9.
    QTest::newRow("single digits") << QTime(5, 7, 9) << QStringLiteral("将于 05:07:09 关机");
}

void ShutdownTimeTest::noticeBody()
{
    QFETCH(QTime, target);
    QFETCH(QString, body);
    QCOMPARE(ShutdownNoticeBody(target), body);
}

// No application object is created, so these functions must do without an event loop and timers.
QTEST_APPLESS_MAIN(ShutdownTimeTest)
#include "tst_shutdowntime.moc"
