/*
 * Drives a TForm1 on fake services through arming, ticks and answers, and checks what it asks of
 * the notice service and whether it shuts down. Time is moved by hand: Arm sets the wall clock and
 * clicks Button4, TickAt advances clock and tick counts and calls the Timer4 handler, and Reply
 * plays the user's answer to the notice. Unless a test gives other fields the target is 23:30:00,
 * so its notice is due from 23:29:00 on. Fakes and form are made anew for each test, and the form
 * has to go before the fakes.
 */
#include "FakePlatform.h"
#include "Unit1.h"

#include <QSignalBlocker>
#include <QTest>

#include <memory>

// The warning a minute before the scheduled shutdown: when it comes, once per arming,
// for fields that can fire only; its withdrawal; what its cancel action and a click on
// it do, and what a late answer does (nothing).

namespace {

// Button4's caption tells the state: this one means not armed, and a click arms; with the other a
// click cancels. The tests read the state from it.
const QString idle = QStringLiteral("启动定时关机");
const QString armed = QStringLiteral("取消定时关机");
using Answer = ShutdownNotice::Answer;

} // namespace

class ShutdownNoticeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneMinuteBeforeAndOnce();
    void armedWithinTheMinute();
    void onlyForFieldsThatCanFire_data();
    void onlyForFieldsThatCanFire();
    void withdrawn_data();
    void withdrawn();
    void cancelActionCancels();
    void lateAnswersDoNothing_data();
    void lateAnswersDoNothing();
    void clickShowsTheWindow_data();
    void clickShowsTheWindow();
    void reArmingGivesANewNotice();
    void clockSteps_data();
    void clockSteps();
    void firesWithoutANoticeService();

private:
    void SetFields(const QString &h, const QString &m, const QString &s);
    void Arm(const QTime &at, const QString &h = "23", const QString &m = "30",
             const QString &s = "0");
    // One Timer4 tick with the wall clock at `at` (the same day, 300 ms into the second
    // unless given), a second on the tick count.
    void TickAt(const QTime &at);
    // Looks for the request by name, because a firing leaves two calls in the list.
    bool Fired() const { return fake_->shutdown.calls.contains(QStringLiteral("shutdown")); }
    bool FieldsEnabled() const
    {
        return form_->Edit7->isEnabled() && form_->Edit8->isEnabled() && form_->Edit9->isEnabled();
    }

    std::unique_ptr<FakePlatform> fake_;
    Platform services_;
    std::unique_ptr<TForm1> form_;
};

void ShutdownNoticeTest::init()
{
    fake_ = std::make_unique<FakePlatform>();
    // The two counts start 100 s apart and TickAt moves both by 1000, so the gap stays the same.
    // TickAt dereferences awake, so it needs a value before the first tick.
    fake_->tickCount.value = 3'600'000;
    fake_->tickCount.awake = 3'500'000;
    services_ = fake_->Services();
    form_ = std::make_unique<TForm1>(services_);
    // Timer1 would tick in real time wherever a test lets the event loop run, as the wait for the
    // window in clickShowsTheWindow does.
    form_->Timer1->setEnabled(false);
}

void ShutdownNoticeTest::cleanup()
{
    // The form goes first: its destructor can still withdraw a notice, and for that the fake must
    // exist.
    form_.reset();
    fake_.reset();
}

void ShutdownNoticeTest::SetFields(const QString &h, const QString &m, const QString &s)
{
    // With the signals blocked the fields' change handlers do not run, so a text such as "05" or
    // "75" stays as the test gave it.
    const QSignalBlocker b7(form_->Edit7), b8(form_->Edit8), b9(form_->Edit9);
    form_->Edit7->setText(h);
    form_->Edit8->setText(m);
    form_->Edit9->setText(s);
}

void ShutdownNoticeTest::Arm(const QTime &at, const QString &h, const QString &m, const QString &s)
{
    // Needs a form that is not armed: the click toggles, so on an armed one it would cancel and
    // the caption check below would fail. Fields and clock are set before the click, so the arming
    // already finds them.
    SetFields(h, m, s);
    fake_->clock.now = QDateTime(QDate(2026, 12, 20), at);
    form_->Button4->click();
    QCOMPARE(form_->Button4->text(), armed);
}

void ShutdownNoticeTest::TickAt(const QTime &at)
{
    // A whole second gets 300 ms added, 23:29:00 becoming 23:29:00.300, while 23:28:59.999 is
    // taken as it is. The date stays the one Arm set.
    fake_->clock.now.setTime(at.msec() ? at : at.addMSecs(300));
    // The counts advance one second however far the wall clock moves. A larger jump of the clock
    // therefore looks to the form like a clock that was set, which clockSteps relies on.
    fake_->tickCount.value += 1000;
    *fake_->tickCount.awake += 1000;
    form_->Timer4Timer(form_->Timer4);
}

void ShutdownNoticeTest::oneMinuteBeforeAndOnce()
{
    const FakeShutdownNotice &notice = fake_->shutdownNotice;
    Arm(QTime(23, 28, 57, 300));
    TickAt(QTime(23, 28, 58));
    // The last millisecond before the minute: 60.001 s are left to 23:30:00 and nothing may show
    // yet. The next tick, at 23:29:00.300, has 59.7 s left and brings the notice.
    TickAt(QTime(23, 28, 59, 999));
    QVERIFY(notice.calls.isEmpty());

    TickAt(QTime(23, 29, 0));
    QCOMPARE(notice.calls, QStringList{"show"});
    QCOMPARE(notice.shown[0].summary, QStringLiteral("定时关机"));
    QCOMPARE(notice.shown[0].body, QStringLiteral("将于 23:30:00 关机"));
    QCOMPARE(notice.shown[0].cancelLabel, QStringLiteral("取消定时关机"));

    // once for this arming, every tick up to the shutdown
    for (int s = 1; s < 60; ++s)
        TickAt(QTime(23, 29, s));
    QCOMPARE(notice.calls, QStringList{"show"});
    QVERIFY(!Fired());
    // the shutdown comes at its second, whether or not the notice was answered
    TickAt(QTime(23, 30, 0));
    QVERIFY(Fired());
    // Firing takes the notice back, so it does not go on offering to cancel a shutdown already
    // requested.
    QCOMPARE(notice.calls, QStringList({"show", "withdraw"}));
}

void ShutdownNoticeTest::armedWithinTheMinute()
{
    // Not at the arming itself: at the first tick after it.
    Arm(QTime(23, 29, 40, 300));
    QVERIFY(fake_->shutdownNotice.calls.isEmpty());
    TickAt(QTime(23, 29, 41));
    QCOMPARE(fake_->shutdownNotice.calls, QStringList{"show"});
    QCOMPARE(fake_->shutdownNotice.shown[0].body, QStringLiteral("将于 23:30:00 关机"));
}

void ShutdownNoticeTest::onlyForFieldsThatCanFire_data()
{
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("body"); // empty: no notice

    // The field holds "5" but the body is padded to 05:00:00. The next row writes the same hour as
    // "05", which never matches the clock, so a notice would announce a shutdown that does not
    // come.
    QTest::newRow("5:0:0") << "5"
                           << "0"
                           << "0" << QStringLiteral("将于 05:00:00 关机");
    QTest::newRow("leading zero") << "05"
                                  << "0"
                                  << "0" << QString();
    QTest::newRow("minute 75") << "4"
                               << "75"
                               << "0" << QString();
    // Carried over, 4:59:60 would be 5:00:00, and its minute would lie within the ticks of the
    // test. That no notice comes shows that the fields are not added up into a time.
    QTest::newRow("second 60") << "4"
                               << "59"
                               << "60" << QString();
    QTest::newRow("hour 24") << "24"
                             << "0"
                             << "0" << QString();
}

void ShutdownNoticeTest::onlyForFieldsThatCanFire()
{
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    QFETCH(QString, second);
    QFETCH(QString, body);

    // The ticks run from 4:58:31 to 4:59:59, through the whole minute before 5:00:00 but not to
    // the target itself. So even the row that can fire is still armed at the end.
    Arm(QTime(4, 58, 30, 300), hour, minute, second);
    for (int s = 31; s < 60; ++s)
        TickAt(QTime(4, 58, s));
    for (int s = 0; s < 60; ++s)
        TickAt(QTime(4, 59, s));
    if (body.isEmpty()) {
        QVERIFY(fake_->shutdownNotice.calls.isEmpty());
    } else {
        QCOMPARE(fake_->shutdownNotice.calls, QStringList{"show"});
        QCOMPARE(fake_->shutdownNotice.shown[0].body, body);
    }
    QCOMPARE(form_->Button4->text(), armed);
}

void ShutdownNoticeTest::withdrawn_data()
{
    QTest::addColumn<QString>("by");
    QTest::newRow("cancel click") << "button";
    QTest::newRow("firing") << "fire";
    QTest::newRow("exit") << "exit";
}

void ShutdownNoticeTest::withdrawn()
{
    QFETCH(QString, by);
    const FakeShutdownNotice &notice = fake_->shutdownNotice;
    Arm(QTime(23, 29, 30, 300));
    TickAt(QTime(23, 29, 31));
    QVERIFY(notice.showing);
    if (by == "button")
        form_->Button4->click();
    else if (by == "fire")
        TickAt(QTime(23, 30, 0));
    else
        form_.reset();
    // The same single withdrawal is expected whichever way the arming ends; destroying the form
    // stands for the exit.
    QCOMPARE(notice.calls, QStringList({"show", "withdraw"}));
    QCOMPARE(Fired(), by == "fire");

    // Without a notice shown, no withdrawal: cancelled before the minute, and exit.
    fake_->shutdownNotice.calls.clear();
    // The exit row has no form left. In the other rows the old form is destroyed here, after the
    // new one is built, and must not withdraw its notice a second time, since the calls were
    // cleared just before.
    form_ = std::make_unique<TForm1>(services_);
    Arm(QTime(23, 0, 0, 300));
    TickAt(QTime(23, 0, 1));
    form_->Button4->click();
    // The second click arms again, so the form is then destroyed while armed but with no notice
    // up.
    form_->Button4->click();
    form_.reset();
    QVERIFY(notice.calls.isEmpty());
}

void ShutdownNoticeTest::cancelActionCancels()
{
    Arm(QTime(23, 29, 30, 300));
    TickAt(QTime(23, 29, 31));
    // Makes the release checked below mean something: the hold has to be there before the answer.
    QVERIFY(fake_->sleepInhibitor.held);

    fake_->shutdownNotice.Reply(Answer::Cancel);
    // as the cancel click would do
    QCOMPARE(form_->Button4->text(), idle);
    QVERIFY(FieldsEnabled());
    QVERIFY(!form_->Timer4->enabled());
    QVERIFY(!fake_->sleepInhibitor.held);
    // The form withdraws the notice even though the answer came from the notice itself.
    QCOMPARE(fake_->shutdownNotice.calls, QStringList({"show", "withdraw"}));
    QVERIFY(fake_->boxes.shown.isEmpty());
    QVERIFY(!Fired());
}

void ShutdownNoticeTest::lateAnswersDoNothing_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<Answer>("answer");
    for (const char *after : {"cancel", "fire"}) {
        QTest::addRow("cancel action after %s", after)
            << QString::fromLatin1(after) << Answer::Cancel;
        QTest::addRow("click after %s", after) << QString::fromLatin1(after) << Answer::Clicked;
    }
}

void ShutdownNoticeTest::lateAnswersDoNothing()
{
    QFETCH(QString, after);
    QFETCH(Answer, answer);
    form_->N1Click(form_.get()); // hidden, so that a click would show it
    // Confirms the starting point: with the window hidden and the icon present, a click that still
    // had an effect would be seen.
    QVERIFY(fake_->notifyIcon.present);
    Arm(QTime(23, 29, 30, 300));
    TickAt(QTime(23, 29, 31));
    if (after == "cancel")
        form_->Button4->click();
    else
        TickAt(QTime(23, 30, 0));
    // Taken before the answer because the two cases differ: cancelling enables the fields again,
    // firing leaves them disabled.
    const bool fieldsEnabled = FieldsEnabled();

    fake_->shutdownNotice.Reply(answer);
    // a cancel click now would arm again; a click would show the window
    QCOMPARE(form_->Button4->text(), idle);
    QVERIFY(!form_->Timer4->enabled());
    QCOMPARE(FieldsEnabled(), fieldsEnabled);
    QVERIFY(!form_->isVisible());
    QVERIFY(fake_->notifyIcon.present);
    QCOMPARE(fake_->shutdownNotice.calls, QStringList({"show", "withdraw"}));
    // The two calls come from the firing itself; the late answer may add none, and after a cancel
    // the list stays empty.
    QCOMPARE(fake_->shutdown.calls.size(), after == "fire" ? 2 : 0);
}

void ShutdownNoticeTest::clickShowsTheWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("in the notification area") << "hidden";
    QTest::newRow("minimized") << "minimized";
    QTest::newRow("shown") << "shown";
}

void ShutdownNoticeTest::clickShowsTheWindow()
{
    QFETCH(QString, window);
    form_->show();
    // The window must be really on screen first, so that hiding or minimizing it starts from a
    // shown window.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    Arm(QTime(23, 29, 30, 300));
    TickAt(QTime(23, 29, 31));
    if (window == "hidden") {
        form_->N1Click(form_.get());
        QVERIFY(!form_->isVisible());
    } else if (window == "minimized") {
        form_->showMinimized();
    }

    fake_->shutdownNotice.Reply(Answer::Clicked);
    QVERIFY(form_->isVisible());
    QVERIFY(!form_->isMinimized());
    QVERIFY(!fake_->notifyIcon.present);
    // The focus lands on the button that cancels while armed, so the cancel is at hand but not yet
    // done.
    QCOMPARE(form_->focusWidget(), form_->Button4);
    // still armed, the notice still there
    QCOMPARE(form_->Button4->text(), armed);
    QCOMPARE(fake_->shutdownNotice.calls, QStringList{"show"});
}

void ShutdownNoticeTest::reArmingGivesANewNotice()
{
    const FakeShutdownNotice &notice = fake_->shutdownNotice;
    Arm(QTime(23, 29, 30, 300));
    TickAt(QTime(23, 29, 31));
    form_->Button4->click();
    // a new time, armed again
    Arm(QTime(23, 29, 32, 300), "23", "31", "0");
    // The minute before 23:31:00 starts at 23:30:00. This tick and the one at 23:29:59.999 lie in
    // the minute of the cancelled 23:30:00 only, so a notice here would mean that the old target
    // was still in use.
    TickAt(QTime(23, 29, 33));
    TickAt(QTime(23, 29, 59, 999));
    QCOMPARE(notice.calls, QStringList({"show", "withdraw"}));
    TickAt(QTime(23, 30, 0));
    QCOMPARE(notice.calls, QStringList({"show", "withdraw", "show"}));
    QCOMPARE(notice.shown[1].body, QStringLiteral("将于 23:31:00 关机"));

    // Fired, then armed again by a click on the idle caption: the next day's notice.
    TickAt(QTime(23, 31, 0));
    QVERIFY(Fired());
    form_->Button4->click();
    QCOMPARE(form_->Button4->text(), armed);
    // One second past the target the next one is almost a day off, so this tick brings no notice.
    // The one after it, at 23:30:00.300, is 59.7 s before 23:31:00 and does.
    TickAt(QTime(23, 31, 1));
    TickAt(QTime(23, 30, 0)); // the clock read the next day
    QCOMPARE(notice.calls, QStringList({"show", "withdraw", "show", "withdraw", "show"}));
}

void ShutdownNoticeTest::clockSteps_data()
{
    QTest::addColumn<QTime>("armedAt");
    QTest::addColumn<QTime>("first"); // the first tick's reading
    QTest::addColumn<QTime>("next");  // the next tick's reading
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("fires");

    // The clock jumps from 23:00:01 to 23:29:30 within one tick. The notice depends on being
    // inside the minute, not on a tick at its start, so it still comes, with 29.7 s left.
    QTest::newRow("set on into the minute")
        << QTime(23, 0, 0) << QTime(23, 0, 1) << QTime(23, 29, 30) << true << false;
    // The second 23:30:00 was never read by a tick, so there is neither a shutdown nor a notice
    // for a time already past.
    QTest::newRow("set on past the target")
        << QTime(23, 0, 0) << QTime(23, 0, 1) << QTime(23, 30, 10) << false << false;
    QTest::newRow("a tick 3 s late into the minute")
        << QTime(23, 28, 56) << QTime(23, 28, 57) << QTime(23, 29, 0, 500) << true << false;
    // The first tick at 23:30:00.950 is still in the target second and fires. No tick fell into
    // the minute before, hence no notice, and the invalid QTime leaves out the second tick.
    QTest::newRow("armed a moment before the target, caught up")
        << QTime(23, 29, 59, 900) << QTime(23, 30, 0, 950) << QTime() << false << true;
    QTest::newRow("set back out of the minute")
        << QTime(23, 29, 9) << QTime(23, 29, 10) << QTime(23, 0, 0) << true << false;
}

void ShutdownNoticeTest::clockSteps()
{
    QFETCH(QTime, armedAt);
    QFETCH(QTime, first);
    QFETCH(QTime, next);
    QFETCH(bool, notice);
    QFETCH(bool, fires);
    Arm(armedAt);
    TickAt(first);
    // True in the "set back" row alone, where the first tick at 23:29:10 is already inside the
    // minute.
    const bool shownBefore = fake_->shutdownNotice.showing;
    if (next.isValid())
        TickAt(next);
    QCOMPARE(fake_->shutdownNotice.calls.count(QStringLiteral("show")), notice ? 1 : 0);
    QCOMPARE(fake_->shutdownNotice.calls.count(QStringLiteral("withdraw")),
             fires && notice ? 1 : 0);
    QCOMPARE(Fired(), fires);
    if (shownBefore && !fires) {
        // shown before the clock went back: it stays, and comes no second time
        TickAt(QTime(23, 29, 30));
        QCOMPARE(fake_->shutdownNotice.calls, QStringList{"show"});
    }
}

void ShutdownNoticeTest::firesWithoutANoticeService()
{
    form_.reset();
    // The service may be null: that costs the notice, not the shutdown. The form is built again
    // because the one from init was given the service.
    services_.shutdownNotice = nullptr;
    form_ = std::make_unique<TForm1>(services_);
    Arm(QTime(23, 29, 30, 300));
    TickAt(QTime(23, 29, 31));
    TickAt(QTime(23, 30, 0));
    QVERIFY(Fired());
    QCOMPARE(form_->Button4->text(), idle);
    // The fake still exists but is no longer handed to the form, so nothing may have reached it.
    QVERIFY(fake_->shutdownNotice.calls.isEmpty());
}

QTEST_MAIN(ShutdownNoticeTest)
#include "tst_shutdownnotice.moc"
