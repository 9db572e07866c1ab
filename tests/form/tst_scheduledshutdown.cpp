#include "FakePlatform.h"
#include "Unit1.h"

#include <QSignalBlocker>
#include <QTest>

// The scheduled shutdown on the form: arming and cancelling by the caption, the notice
// for an empty field, the tick that fires, and what the form looks like when it asks.

namespace {

// Counts readings, so a test can see when a tick has compared the clock.
class CountingClock final : public LocalClock
{
public:
    QDateTime Now() override
    {
        ++reads;
        return now;
    }
    QDateTime now;
    int reads = 0;
};

// Records the form's state at the moment each request is made.
class RecordingShutdown final : public SystemShutdown
{
public:
    explicit RecordingShutdown(TForm1 *&form) : form_(form) {}
    void EnableShutdownPrivilege() override { calls << QStringLiteral("privilege"); }
    void RequestShutdown() override
    {
        calls << QStringLiteral("shutdown");
        captionAtRequest = form_->Button4->text();
        timerAtRequest = form_->Timer4->enabled();
    }
    QStringList calls;
    QString captionAtRequest;
    bool timerAtRequest = true;

private:
    TForm1 *&form_;
};

const QString idle = QStringLiteral("启动定时关机");
const QString armed = QStringLiteral("取消定时关机");

} // namespace

class ScheduledShutdownTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emptyFieldNotice_data();
    void emptyFieldNotice();
    void tick_data();
    void tick();
    void firstComparisonOneTickAfterArming();
    void firedThenArmAgainThenCancel();
    void awakeWhileArmed();

private:
    void SetFields(const QString &h, const QString &m, const QString &s);
    bool FieldsEnabled(bool enabled) const;

    FakePlatform fake_;
    CountingClock clock_;
    TForm1 *form_ = nullptr;
    RecordingShutdown shutdown_{form_};
    Platform services_;
};

void ScheduledShutdownTest::init()
{
    services_ = fake_.Services();
    services_.clock = &clock_;
    services_.shutdown = &shutdown_;
    clock_ = {};
    clock_.now = QDateTime(QDate(2026, 12, 20), QTime(5, 0, 0, 300));
    shutdown_.calls.clear();
    fake_.boxes.shown.clear();
    fake_.sleepInhibitor = {};
    form_ = new TForm1(services_);
    // Only Timer4 may read the clock in these tests.
    form_->Timer1->setEnabled(false);
}

void ScheduledShutdownTest::cleanup()
{
    delete form_;
    form_ = nullptr;
}

void ScheduledShutdownTest::SetFields(const QString &h, const QString &m, const QString &s)
{
    // Straight into the fields: their change handlers would refill an empty one.
    const QSignalBlocker b7(form_->Edit7), b8(form_->Edit8), b9(form_->Edit9);
    form_->Edit7->setText(h);
    form_->Edit8->setText(m);
    form_->Edit9->setText(s);
}

bool ScheduledShutdownTest::FieldsEnabled(bool enabled) const
{
    return form_->Edit7->isEnabled() == enabled && form_->Edit8->isEnabled() == enabled &&
           form_->Edit9->isEnabled() == enabled;
}

void ScheduledShutdownTest::emptyFieldNotice_data()
{
    QTest::addColumn<bool>("armFirst");
    QTest::addColumn<int>("emptyField"); // 7, 8 or 9

    for (bool armFirst : {false, true})
        for (int field : {7, 8, 9})
            QTest::addRow("%s, Edit%d empty", armFirst ? "cancelling" : "arming", field)
                << armFirst << field;
}

void ScheduledShutdownTest::emptyFieldNotice()
{
    QFETCH(bool, armFirst);
    QFETCH(int, emptyField);

    SetFields("5", "0", "0");
    if (armFirst)
        form_->Button4->click();
    const QString caption = form_->Button4->text();
    const bool timer = form_->Timer4->enabled();

    SetFields(emptyField == 7 ? "" : "5", emptyField == 8 ? "" : "0", emptyField == 9 ? "" : "0");
    form_->Button4->click();

    QCOMPARE(fake_.boxes.shown.size(), 1);
    const ShownBox &box = fake_.boxes.shown.first();
    QCOMPARE(box.text, QStringLiteral("请您输入完整的时间信息!"));
    QCOMPARE(box.caption, QStringLiteral("提示"));
    QCOMPARE(box.icon, BoxIcon::Information);
    QCOMPARE(box.buttons, BoxButtons::Ok);
    // nothing else changed
    QCOMPARE(form_->Button4->text(), caption);
    QCOMPARE(form_->Timer4->enabled(), timer);
    QVERIFY(FieldsEnabled(!armFirst));
}

void ScheduledShutdownTest::tick_data()
{
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<bool>("fires");

    QTest::newRow("matching second") << QTime(5, 0, 0, 999) << "5" << true;
    QTest::newRow("next second") << QTime(5, 0, 1) << "5" << false;
    QTest::newRow("leading zero") << QTime(5, 0, 0) << "05" << false;
}

void ScheduledShutdownTest::tick()
{
    QFETCH(QTime, now);
    QFETCH(QString, hour);
    QFETCH(bool, fires);

    SetFields(hour, "0", "0");
    form_->Button4->click();
    clock_.now.setTime(now);
    form_->Timer4Timer(form_->Timer4);

    QVERIFY(fake_.boxes.shown.isEmpty());
    QVERIFY(FieldsEnabled(false));
    if (fires) {
        QCOMPARE(shutdown_.calls, QStringList({"privilege", "shutdown"}));
        // the request comes after the caption change and with the timer off
        QCOMPARE(shutdown_.captionAtRequest, idle);
        QCOMPARE(shutdown_.timerAtRequest, false);
        QCOMPARE(form_->Button4->text(), idle);
        QVERIFY(!form_->Timer4->enabled());
    } else {
        QVERIFY(shutdown_.calls.isEmpty());
        QCOMPARE(form_->Button4->text(), armed);
        QVERIFY(form_->Timer4->enabled());
    }
}

void ScheduledShutdownTest::firstComparisonOneTickAfterArming()
{
    // Armed during the target second itself: the click does not compare, and by the
    // first tick a second later the second has passed.
    SetFields("5", "0", "0");
    form_->Button4->click();
    QCOMPARE(clock_.reads, 0);
    QVERIFY(form_->Timer4->enabled());
    clock_.now = clock_.now.addSecs(1);
    QTRY_COMPARE_WITH_TIMEOUT(clock_.reads, 1, 2000);
    QVERIFY(shutdown_.calls.isEmpty());
    QCOMPARE(form_->Button4->text(), armed);

    // still armed the next day, and fires then
    clock_.now = QDateTime(QDate(2026, 12, 21), QTime(5, 0, 0, 200));
    QTRY_COMPARE_WITH_TIMEOUT(shutdown_.calls, QStringList({"privilege", "shutdown"}), 2000);
    QCOMPARE(clock_.reads, 2);
    QCOMPARE(form_->Button4->text(), idle);
}

void ScheduledShutdownTest::firedThenArmAgainThenCancel()
{
    SetFields("5", "0", "0");
    form_->Button4->click();
    form_->Timer4Timer(form_->Timer4);
    QCOMPARE(shutdown_.calls.size(), 2);
    QVERIFY(FieldsEnabled(false));

    // the shutdown did not happen: the idle caption arms again with the same fields
    form_->Button4->click();
    QCOMPARE(form_->Button4->text(), armed);
    QVERIFY(form_->Timer4->enabled());
    QVERIFY(FieldsEnabled(false));
    QCOMPARE(form_->Edit7->text(), QStringLiteral("5"));

    form_->Button4->click();
    QCOMPARE(form_->Button4->text(), idle);
    QVERIFY(!form_->Timer4->enabled());
    QVERIFY(FieldsEnabled(true));
    QVERIFY(fake_.boxes.shown.isEmpty());
    QCOMPARE(shutdown_.calls.size(), 2);
}

void ScheduledShutdownTest::awakeWhileArmed()
{
    FakeSleepInhibitor &sleep = fake_.sleepInhibitor;
    SetFields("5", "0", "0");
    form_->Button4->click();
    QCOMPARE(sleep.calls, QStringList({"hold"}));

    // a tick that does not match keeps holding; cancelling lets go
    clock_.now.setTime(QTime(4, 59, 59));
    form_->Timer4Timer(form_->Timer4);
    QVERIFY(sleep.held);
    form_->Button4->click();
    QCOMPARE(sleep.calls, QStringList({"hold", "release"}));

    // an empty field's notice changes nothing
    SetFields("", "0", "0");
    form_->Button4->click();
    QCOMPARE(sleep.calls.size(), 2);

    // armed again, the firing tick lets go before the shutdown is asked for
    SetFields("5", "0", "0");
    form_->Button4->click();
    QVERIFY(sleep.held);
    clock_.now.setTime(QTime(5, 0, 0));
    form_->Timer4Timer(form_->Timer4);
    QCOMPARE(sleep.calls, QStringList({"hold", "release", "hold", "release"}));
    QCOMPARE(shutdown_.calls, QStringList({"privilege", "shutdown"}));
}

QTEST_MAIN(ScheduledShutdownTest)
#include "tst_scheduledshutdown.moc"
