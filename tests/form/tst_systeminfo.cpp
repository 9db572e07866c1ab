#include "FakePlatform.h"
#include "Unit1.h"

#include <QTest>

// The system information panel: what the labels show, from one reading of each source.
class SystemInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void uiCaptionsReplacedOnShow();
    void tickRefreshes();
    void regionalSettingsReloadOnLocaleChange();
};

void SystemInfoTest::uiCaptionsReplacedOnShow()
{
    FakePlatform fake;
    fake.tickCount.value = 3'600'000 - 1;
    fake.regional.settings.hourLeadingZero = true;
    Platform services = fake.Services();
    TForm1 form(services);
    QCOMPARE(form.Label1->text(), QStringLiteral("系统运行时间"));
    QCOMPARE(form.Label2->text(), QStringLiteral("当前系统时间"));
    form.show();
    QCOMPARE(form.Label1->text(), QStringLiteral("  系统运行时间: 0 时 59 分 59 秒"));
    QCOMPARE(form.Label2->text(), QStringLiteral("  当前系统时间: 2026/12/20  20:05:09    "));
}

void SystemInfoTest::tickRefreshes()
{
    FakePlatform fake;
    Platform services = fake.Services();
    TForm1 form(services);
    form.show();
    // past the 32-bit wrap the uptime keeps growing
    fake.tickCount.value = (quint64(1) << 32) + 1000;
    fake.clock.now = QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0));
    form.Timer1Timer(form.Timer1);
    QCOMPARE(form.Label1->text(), QStringLiteral("  系统运行时间: 1193 时 2 分 48 秒"));
    QCOMPARE(form.Label1->width(), 193); // fixed size: a longer text is cut, not grown into
    QCOMPARE(form.Label2->text(), QStringLiteral("  当前系统时间: 2027/1/1  0:00:00    "));

    // the bound timer drives the same refresh
    fake.tickCount.value = 5000;
    QTRY_COMPARE_WITH_TIMEOUT(form.Label1->text(), QStringLiteral("  系统运行时间: 0 时 0 分 5 秒"),
                              2500);
}

void SystemInfoTest::regionalSettingsReloadOnLocaleChange()
{
    FakePlatform fake;
    Platform services = fake.Services();
    TForm1 form(services);
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&form, &change);
    QCOMPARE(fake.regional.reloads, 1);
}

QTEST_MAIN(SystemInfoTest)
#include "tst_systeminfo.moc"
