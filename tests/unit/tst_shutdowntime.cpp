#include "core/ShutdownTime.h"

#include <QTest>

// The clock-match rule of the scheduled shutdown, checked against every second of a
// day: a target either matches exactly one second, whatever its milliseconds, or never.
class ShutdownTimeTest : public QObject
{
    Q_OBJECT

private slots:
    void matchesOnlyItsSecond_data();
    void matchesOnlyItsSecond();
};

void ShutdownTimeTest::matchesOnlyItsSecond_data()
{
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QTime>("fires"); // invalid: never

    const QTime never;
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
    QTest::newRow("leading zero hour") << "05"
                                       << "0"
                                       << "0" << never;
    QTest::newRow("leading zero second") << "5"
                                         << "0"
                                         << "00" << never;
    QTest::newRow("full stop") << "1.5"
                               << "0"
                               << "0" << never;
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
    for (int s = 0; s < 24 * 3600; ++s) {
        const QTime t = QTime(0, 0).addSecs(s);
        if (ClockMatches(t, hour, minute, second))
            matched << t;
    }
    QCOMPARE(matched, fires.isValid() ? QList<QTime>{fires} : QList<QTime>{});
    if (fires.isValid())
        QVERIFY(ClockMatches(fires.addMSecs(999), hour, minute, second));
}

QTEST_APPLESS_MAIN(ShutdownTimeTest)
#include "tst_shutdowntime.moc"
