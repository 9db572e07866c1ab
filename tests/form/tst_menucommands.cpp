/*
 * Triggers the form's menu commands and its ways to close on a fake platform, then checks the
 * boxes, the opened address, the notification icon and the Closed signal. A test that expects a
 * question sets the fake's answer first, because the answer is taken while the command runs.
 * Snapshot() records the form's state as a list of strings, so that "nothing changed" is a single
 * comparison. The stopwatch and countdown counters are globals outside the form, and cleanup()
 * sets them back to zero between tests.
 */
#include "FakePlatform.h"
#include "Unit1.h"
#include "vcl/TTimer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The about box, the update command, exit and the close confirmation.
class MenuCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aboutBox_data();
    void aboutBox();
    void updateOpensTheBuiltInAddress();
    void closeConfirmation_data();
    void closeConfirmation();
    void noChangesNothing();
    void yesKeepsTheIconUntilTheEnd();
    void sessionEndThroughThePlatform_data();
    void sessionEndThroughThePlatform();

private:
    // Declared before the form, so that the form is destroyed first; cleanup() keeps the same
    // order by hand.
    std::unique_ptr<FakePlatform> fake_;
    Platform services_;
    std::unique_ptr<TForm1> form_;
};

namespace {
// The one question expected on each way out, from the title bar, from E1 and at the session's end.
const ShownBox confirmation{QStringLiteral("确认要退出程序吗?"), QStringLiteral("提示"),
                            BoxIcon::Question, BoxButtons::YesNo};

bool operator==(const ShownBox &a, const ShownBox &b)
{
    return a.text == b.text && a.caption == b.caption && a.icon == b.icon && a.buttons == b.buttons;
}

// Everything that a No must leave as it was.
QStringList Snapshot(TForm1 &form)
{
    // Both snapshots of a form list its children in the same order, so they can be compared line
    // by line. A running timer gives "Timer2 1" and a stopped one "Timer2 0". Label texts are left
    // out, so a label that changes in between makes no difference.
    QStringList s;
    for (const auto *t : form.findChildren<TTimer *>())
        s << QStringLiteral("%1 %2").arg(t->objectName()).arg(t->enabled());
    for (const auto *e : form.findChildren<QLineEdit *>())
        s << QStringLiteral("%1 %2 %3").arg(e->objectName(), e->text()).arg(e->isEnabled());
    for (const auto *b : form.findChildren<QPushButton *>())
        s << QStringLiteral("%1 %2").arg(b->objectName(), b->text());
    for (const std::int32_t c : {StopwatchHours, StopwatchMinutes, StopwatchSeconds, CountdownHours,
                                 CountdownMinutes, CountdownSeconds})
        s << QString::number(c);
    s << QStringLiteral("visible %1 minimized %2").arg(form.isVisible()).arg(form.isMinimized());
    return s;
}
} // namespace

void MenuCommandsTest::init()
{
    fake_ = std::make_unique<FakePlatform>();
    services_ = fake_->Services();
    form_ = std::make_unique<TForm1>(services_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void MenuCommandsTest::cleanup()
{
    // The form goes before the fake whose services it was built on.
    form_.reset();
    fake_.reset();
    // These would outlive the form: noChangesNothing leaves 7 stopwatch seconds and 3 countdown
    // minutes behind, which the next form would otherwise find.
    StopwatchHours = StopwatchMinutes = StopwatchSeconds = 0;
    CountdownHours = CountdownMinutes = CountdownSeconds = 0;
}

void MenuCommandsTest::aboutBox_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("main menu") << "A2" << false;
    QTest::newRow("pop-up menu while hidden") << "A3" << true;
}

void MenuCommandsTest::aboutBox()
{
    QFETCH(QString, item);
    QFETCH(bool, hidden);
    if (hidden)
        form_->N1->trigger();
    form_->findChild<QAction *>(item)->trigger();
    QCOMPARE(fake_->boxes.shown.size(), 1);
    // The extra parentheses are needed because the macro would take the commas inside the braces
    // as separators between its own arguments.
    QVERIFY((fake_->boxes.shown[0] ==
             ShownBox{QStringLiteral("Tikmara[测试版] Ver:" TIKMARA_VERSION " 感谢您的使用!"),
                      QStringLiteral("关于"), BoxIcon::Information, BoxButtons::Ok}));
    // The about box must not bring a hidden window back, nor hide a shown one.
    QCOMPARE(form_->isHidden(), hidden);
}

void MenuCommandsTest::updateOpensTheBuiltInAddress()
{
    form_->A1->trigger();
    // Comparing the whole list also proves that the address was opened only once.
    QCOMPARE(fake_->browser.opened, QStringList{QStringLiteral(TIKMARA_UPDATE_URL)});
    // The address comes from a macro, so the checks below test the configured value itself: it
    // must be a web address with a host.
    const QUrl url(fake_->browser.opened.value(0));
    QVERIFY(url.scheme() == "https" || url.scheme() == "http");
    QVERIFY(!url.host().isEmpty());
    QVERIFY(fake_->boxes.shown.isEmpty());
}

void MenuCommandsTest::closeConfirmation_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<BoxResult>("answer");

    // Three ways to close times two answers give six rows, with names such as "E1 hidden Yes". The
    // title bar has no hidden row, since a hidden window has none to click.
    for (const auto &[how, hidden] :
         {std::pair{"title bar", false}, std::pair{"E1", false}, std::pair{"E1", true}}) {
        for (const BoxResult answer : {BoxResult::Yes, BoxResult::No}) {
            const QByteArray row = QByteArray(how) + (hidden ? " hidden" : "") +
                                   (answer == BoxResult::Yes ? " Yes" : " No");
            QTest::newRow(row) << QString::fromLatin1(how) << hidden << answer;
        }
    }
}

void MenuCommandsTest::closeConfirmation()
{
    QFETCH(QString, how);
    QFETCH(bool, hidden);
    QFETCH(BoxResult, answer);

    // The spy must be connected before the close, or the signal would be missed.
    QSignalSpy closed(form_.get(), &TForm1::Closed);
    if (hidden)
        form_->N1->trigger();
    fake_->boxes.answer = answer;
    if (how == "E1")
        form_->E1->trigger();
    else
        form_->close();

    // asked once, whatever the way and whether the window is on screen
    QCOMPARE(fake_->boxes.shown.size(), 1);
    QVERIFY(fake_->boxes.shown[0] == confirmation);
    QCOMPARE(closed.size(), answer == BoxResult::Yes ? 1 : 0);
    // The window is on screen afterwards only if it was shown before and the answer was No. A Yes
    // closes it, and a No leaves a hidden window hidden.
    QCOMPARE(form_->isVisible(), !hidden && answer == BoxResult::No);
}

void MenuCommandsTest::noChangesNothing()
{
    // running features and typed fields, as the timing panels would leave them
    form_->Timer2->setEnabled(true);
    form_->Timer3->setEnabled(true);
    form_->Edit4->setText(QStringLiteral("12"));
    form_->Edit5->setEnabled(false);
    form_->Button3->setText(QStringLiteral("停止倒计时"));
    StopwatchSeconds = 7;
    CountdownMinutes = 3;
    const QStringList before = Snapshot(*form_);

    fake_->boxes.answer = BoxResult::No;
    form_->close();
    QCOMPARE(Snapshot(*form_), before);

    // and from the notification area: the icon stays too
    form_->N1->trigger();
    const QStringList hidden = Snapshot(*form_);
    // Counted after N1 has put the icon up, so any further call comes from the refused exit.
    const qsizetype calls = fake_->notifyIcon.calls.size();
    form_->E1->trigger();
    QCOMPARE(Snapshot(*form_), hidden);
    QVERIFY(fake_->notifyIcon.present);
    QCOMPARE(fake_->notifyIcon.calls.size(), calls);
}

void MenuCommandsTest::yesKeepsTheIconUntilTheEnd()
{
    // A Yes that does not end the program (a session end that another program called
    // off) must leave the hidden window reachable through its icon.
    form_->N1->trigger();
    fake_->boxes.answer = BoxResult::Yes;
    // Starts as false so that the true below can only come from the handler.
    bool canClose = false;
    // Called directly to get the Yes without the close that would normally follow it.
    form_->FormCloseQuery(form_.get(), canClose);
    QVERIFY(canClose);
    QVERIFY(fake_->notifyIcon.present);
    // A left click on the icon must still reach the form and bring the window back.
    QVERIFY(fake_->notifyIcon.Send(TrayMouse::LButtonUp));
    QVERIFY(form_->isVisible());
}

void MenuCommandsTest::sessionEndThroughThePlatform_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<BoxResult>("answer");
    for (const bool hidden : {false, true})
        for (const BoxResult answer : {BoxResult::Yes, BoxResult::No})
            QTest::addRow("%s %s", hidden ? "hidden" : "shown",
                          answer == BoxResult::Yes ? "Yes" : "No")
                << hidden << answer;
}

void MenuCommandsTest::sessionEndThroughThePlatform()
{
    // The same question as every close; the window and the icon stay as they are (after a
    // Yes, the platform ends the program).
    QFETCH(bool, hidden);
    QFETCH(BoxResult, answer);
    QSignalSpy closed(form_.get(), &TForm1::Closed);
    if (hidden)
        form_->N1->trigger();
    const QStringList before = Snapshot(*form_);
    fake_->boxes.answer = answer;
    QVERIFY(fake_->sessionEnd.ask);
    // The answer goes straight back to the platform: Yes gives true and lets the session end, No
    // gives false and holds it off.
    QCOMPARE(fake_->sessionEnd.ask(), answer == BoxResult::Yes);
    QCOMPARE(fake_->boxes.shown.size(), 1);
    QVERIFY(fake_->boxes.shown[0] == confirmation);
    // Only the question is asked on this path; the form is not closed, so even a Yes sends no
    // Closed signal.
    QCOMPARE(closed.size(), 0);
    QCOMPARE(Snapshot(*form_), before);
    // The icon is there exactly when the window was hidden before, and the question neither adds
    // nor removes it.
    QCOMPARE(fake_->notifyIcon.present, hidden);
}

QTEST_MAIN(MenuCommandsTest)
#include "tst_menucommands.moc"
