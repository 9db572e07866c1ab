/*
 * Runs a real TForm1 against a FakePlatform whose notification area follows the test's script, and
 * checks that hiding puts the icon there and that the icon or the menu brings the window back.
 * Before each test init() builds a new fake, its services and a form on them, and cleanup() takes
 * them down in the opposite order. The fake's onCall hook adds a snapshot of the window to seen_
 * at an add or delete, so the tests can check the order of window changes and icon calls as well
 * as the end state.
 */
#include "FakePlatform.h"
#include "Unit1.h"
#include "vcl/TTimer.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <memory>

// Hiding to the notification area and coming back, with a fake area.
class NotificationAreaTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordFilledOnceAndReused();
    void hideThenShowOrder();
    void mouseMessages_data();
    void mouseMessages();
    void noAreaMinimizesInstead();
    void areaDecidedAtEachHide();
    void hostAnswersLate_data();
    void hostAnswersLate();
    void timersRunWhileHidden();
    void areaGoneWhileHiddenShowsTheWindow();
    void failingCallbackShowsErrorBox();
    void iconRemovedWhenTheProgramEnds();

private:
    // The window as the area sees it at an add or delete.
    struct Seen
    {
        QString what;
        bool visible;
        bool minimized;
        // Label1's text at that moment, which tells whether the panel was already refreshed when
        // the icon call came.
        QString uptime;
        bool operator==(const Seen &) const = default;
    };
    void Hide();

    std::unique_ptr<FakePlatform> fake_;
    // A member and not a local of init(), because the form holds the services by reference.
    Platform services_;
    std::unique_ptr<TForm1> form_;
    QList<Seen> seen_;
};

namespace {
// A real picture, so that comparing cache keys means something: two null icons both have key 0 and
// would match even if the record's icon had never been filled.
QIcon TestIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// The panel's text for the 42'000 ms that Hide() sets: 42 whole seconds, with no minutes or hours.
const QString restoredUptime = QStringLiteral("  系统运行时间: 0 时 0 分 42 秒");
} // namespace

void NotificationAreaTest::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tikmara"));
}

void NotificationAreaTest::init()
{
    QApplication::setWindowIcon(TestIcon());
    fake_ = std::make_unique<FakePlatform>();
    services_ = fake_->Services();
    form_ = std::make_unique<TForm1>(services_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The list is emptied and the hook set only once the window is exposed, so each test's first
    // entry comes from its own hide.
    seen_.clear();
    fake_->notifyIcon.onCall = [this](const QString &what) {
        seen_.push_back({what, form_->isVisible(), form_->isMinimized(), form_->Label1->text()});
    };
}

void NotificationAreaTest::cleanup()
{
    // Destroying the form while its icon is present deletes the icon, and form_ is already null by
    // then, so the hook must not run any more. The form goes before the fake because its services
    // lead there.
    fake_->notifyIcon.onCall = nullptr;
    form_.reset();
    fake_.reset();
}

void NotificationAreaTest::Hide()
{
    form_->N1->trigger();
    QVERIFY(fake_->notifyIcon.present);
    // what the panel shows when the window comes back
    fake_->tickCount.value = 42'000;
}

void NotificationAreaTest::recordFilledOnceAndReused()
{
    // A reference taken before the hide, so the checks below read what the add has put there
    // since.
    const NotifyIconData &shown = fake_->notifyIcon.shown;
    Hide();
    QCOMPARE(shown.window, form_.get());
    QCOMPARE(shown.id, 100u);
    QCOMPARE(shown.callbackMessage, 0x401u);
    QCOMPARE(shown.tip, QStringLiteral("Tikmara[Corvelle工作室制作]"));
    QCOMPARE(shown.icon.cacheKey(), QApplication::windowIcon().cacheKey());
    QCOMPARE(shown.menu, form_->PopupMenu1);
    QVERIFY(shown.callback);

    // Both ways back are used, the menu item and then the icon's click, giving add, delete, add,
    // delete: four calls.
    form_->H1->trigger();
    Hide();
    QVERIFY(fake_->notifyIcon.Send(TrayMouse::LButtonUp));
    // every add and delete got the one record of the program
    QCOMPARE(fake_->notifyIcon.calls.size(), 4);
    for (const auto &call : fake_->notifyIcon.calls)
        QCOMPARE(call.record, &TrayIconData);
}

void NotificationAreaTest::hideThenShowOrder()
{
    Hide();
    // hidden before the icon appears, and not minimized: a window manager would race
    // its iconify with the withdrawal and bring the window back iconic
    QCOMPARE(seen_, (QList<Seen>{{"add", false, false, form_->Label1->text()}}));
    QVERIFY(form_->isHidden());

    form_->H1->trigger();
    // restored and shown (the panel refreshed by the show) before the icon goes
    QCOMPARE(seen_.last(), (Seen{"delete", true, false, restoredUptime}));
    QVERIFY(!fake_->notifyIcon.present);
    // Only the minimized bit is compared, as other state bits such as the active one may differ.
    QCOMPARE(form_->windowState() & Qt::WindowMinimized, Qt::WindowNoState);
}

void NotificationAreaTest::mouseMessages_data()
{
    QTest::addColumn<QList<std::intptr_t>>("messages");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<bool>("popup");

    using namespace TrayMouse;
    QTest::newRow("left click") << QList<std::intptr_t>{LButtonDown, LButtonUp} << true << false;
    QTest::newRow("left release alone") << QList<std::intptr_t>{LButtonUp} << true << false;
    // The release restores the window, not the double click message, as the next row shows by
    // leaving it out.
    QTest::newRow("double click ends with a release")
        << QList<std::intptr_t>{LButtonDblClk, LButtonUp} << true << false;
    QTest::newRow("double click message alone")
        << QList<std::intptr_t>{LButtonDblClk} << false << false;
    QTest::newRow("right click") << QList<std::intptr_t>{RButtonDown, RButtonUp} << false << true;
    QTest::newRow("right press alone") << QList<std::intptr_t>{RButtonDown} << false << false;
    QTest::newRow("left press alone") << QList<std::intptr_t>{LButtonDown} << false << false;
    QTest::newRow("move") << QList<std::intptr_t>{MouseMove} << false << false;
    QTest::newRow("right double") << QList<std::intptr_t>{RButtonDblClk} << false << false;
    QTest::newRow("middle click") << QList<std::intptr_t>{MButtonDown, MButtonUp} << false << false;
    QTest::newRow("unknown") << QList<std::intptr_t>{0x400} << false << false;
}

void NotificationAreaTest::mouseMessages()
{
    QFETCH(QList<std::intptr_t>, messages);
    QFETCH(bool, restored);
    QFETCH(bool, popup);

    Hide();
    for (const std::intptr_t m : messages) {
        // Starts at -1 so that a 0 afterwards must have come from the callback.
        std::intptr_t result = -1;
        QVERIFY(fake_->notifyIcon.Send(m, &result));
        QCOMPARE(result, 0);
    }

    QCOMPARE(form_->isVisible(), restored);
    // The icon and the visible window exclude each other: whichever way the messages end, exactly
    // one is there.
    QCOMPARE(fake_->notifyIcon.present, !restored);
    if (restored) {
        QCOMPARE(seen_.last(), (Seen{"delete", true, false, restoredUptime}));
    } else {
        QCOMPARE(seen_.size(), 1); // only the add
    }
    // The whole list is compared, so a popup too many, the wrong menu or a place other than the
    // pointer fails as well.
    QList<QPair<QMenu *, QPoint>> popups;
    if (popup)
        popups.push_back({form_->PopupMenu1, fake_->notifyIcon.pointer});
    QCOMPARE(fake_->notifyIcon.popups, popups);
}

void NotificationAreaTest::noAreaMinimizesInstead()
{
    fake_->notifyIcon.available = false;
    form_->N1->trigger();
    QVERIFY(fake_->notifyIcon.calls.isEmpty());
    QVERIFY(form_->isVisible()); // the taskbar entry stays
    QVERIFY(form_->isMinimized());
}

void NotificationAreaTest::areaDecidedAtEachHide()
{
    fake_->notifyIcon.available = false;
    form_->N1->trigger();
    QVERIFY(form_->isVisible());
    // The first hide only minimized the window, so it is brought back to normal before the second
    // one.
    form_->showNormal();

    // the tray came up meanwhile
    fake_->notifyIcon.available = true;
    form_->N1->trigger();
    QVERIFY(form_->isHidden());
    QVERIFY(fake_->notifyIcon.present);
}

void NotificationAreaTest::hostAnswersLate_data()
{
    // Steps: "N1" (隐藏程序), "restore" (the user brings the minimized window back), or
    // an answer to ask number n: "n:silent", "n:yes", "n:no".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("hidden");    // in the notification area, with its icon
    QTest::addColumn<bool>("minimized"); // on the taskbar only
    QTest::newRow("answered late") << QStringList{"N1", "0:yes"} << true << false;
    QTest::newRow("silent: minimized meanwhile") << QStringList{"N1", "0:silent"} << false << true;
    // Silence is not final: the window is minimized for the time being, and a later yes still
    // moves it to the area.
    QTest::newRow("silent, then hidden when it answers")
        << QStringList{"N1", "0:silent", "0:yes"} << true << false;
    QTest::newRow("silent, then no area") << QStringList{"N1", "0:silent", "0:no"} << false << true;
    QTest::newRow("no area") << QStringList{"N1", "0:no"} << false << true;
    QTest::newRow("brought back meanwhile: stays")
        << QStringList{"N1", "0:silent", "restore", "0:yes"} << false << false;
    QTest::newRow("brought back meanwhile, then no area: stays")
        << QStringList{"N1", "0:silent", "restore", "0:no"} << false << false;
    // The first N1 makes ask 0 and the second makes ask 1. The late yes to ask 0 belongs to a hide
    // the user has undone, so the window stays normal until ask 1 is answered, as in the next row.
    QTest::newRow("an older hide's answer")
        << QStringList{"N1", "0:silent", "restore", "N1", "0:yes"} << false << false;
    QTest::newRow("the newer hide's answer")
        << QStringList{"N1", "0:silent", "restore", "N1", "0:yes", "1:yes"} << true << false;
}

void NotificationAreaTest::hostAnswersLate()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, hidden);
    QFETCH(bool, minimized);

    // Each N1 now leaves an open ask, numbered from 0, until a step answers it.
    fake_->notifyIcon.answersAtOnce = false;
    for (const QString &step : steps) {
        if (step == QLatin1String("N1")) {
            form_->N1->trigger();
            // nothing happens before the host answers
            QVERIFY(form_->isVisible());
            QVERIFY(!form_->isMinimized());
        } else if (step == QLatin1String("restore")) {
            // Clears the one bit and keeps the others, as a restore from the taskbar would.
            form_->setWindowState(form_->windowState() & ~Qt::WindowMinimized);
        } else {
            const QStringList parts = step.split(QLatin1Char(':'));
            const NotifyIcon::Answer answer =
                parts[1] == QLatin1String("yes")  ? NotifyIcon::Answer::Available
                : parts[1] == QLatin1String("no") ? NotifyIcon::Answer::Unavailable
                                                  : NotifyIcon::Answer::Silent;
            fake_->notifyIcon.Answer(parts[0].toInt(), answer);
        }
    }
    QCOMPARE(form_->isHidden(), hidden);
    QCOMPARE(fake_->notifyIcon.present, hidden);
    // One add when hidden, and no icon call at all in the other rows, even those that were
    // minimized for a while.
    QCOMPARE(fake_->notifyIcon.calls.size(), hidden ? 1 : 0);
    if (!hidden)
        QCOMPARE(form_->isMinimized(), minimized);

    if (hidden) {
        // and back, shown normal
        QVERIFY(fake_->notifyIcon.Send(TrayMouse::LButtonUp));
        QVERIFY(form_->isVisible());
        QCOMPARE(form_->windowState() & Qt::WindowMinimized, Qt::WindowNoState);
        QVERIFY(!fake_->notifyIcon.present);
    }
}

void NotificationAreaTest::timersRunWhileHidden()
{
    form_->Timer2->setEnabled(true);
    form_->Timer3->setEnabled(true);
    form_->Timer4->setEnabled(true);
    Hide();
    // Timer1 was not switched on above: the form is expected to have it running by itself.
    QVERIFY(form_->Timer1->enabled() && form_->Timer2->enabled() && form_->Timer3->enabled() &&
            form_->Timer4->enabled());
    // the panel of the hidden window is still rewritten by its tick
    QTRY_COMPARE_WITH_TIMEOUT(form_->Label1->text(), restoredUptime, 2500);
}

void NotificationAreaTest::areaGoneWhileHiddenShowsTheWindow()
{
    Hide();
    // The tick handler is called directly, so the test need not wait for a period to pass.
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(form_->isHidden()); // the area is there: stays hidden

    // With the area gone the user has no icon to click, so the next tick has to bring the window
    // back.
    fake_->notifyIcon.available = false;
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(form_->isVisible());
    QCOMPARE(form_->windowState() & Qt::WindowMinimized, Qt::WindowNoState);
    QCOMPARE(seen_.last(), (Seen{"delete", true, false, restoredUptime}));

    // shown by hand before: nothing more happens on later ticks
    const qsizetype calls = fake_->notifyIcon.calls.size();
    form_->Timer1Timer(form_->Timer1);
    form_->N1->trigger(); // minimizes now, without an area
    // This window is minimized without an icon, so the tick must leave it on the taskbar and not
    // restore it.
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(form_->isMinimized());
    QCOMPARE(fake_->notifyIcon.calls.size(), calls);
}

void NotificationAreaTest::failingCallbackShowsErrorBox()
{
    // The callback runs at the handler boundary like every bound event: a failure in it
    // is shown in the error box and the loop goes on.
    fake_->notifyIcon.onPopup = [] { throw std::runtime_error("no menu today"); };
    Hide();
    // Send() still returns normally, so the exception does not get past the callback. The box gets
    // the application name as its title and the message with a full stop added.
    QVERIFY(fake_->notifyIcon.Send(TrayMouse::RButtonUp));
    QCOMPARE(fake_->errorBox.shown,
             (QList<QPair<QString, QString>>{{"Tikmara", "no menu today."}}));
}

void NotificationAreaTest::iconRemovedWhenTheProgramEnds()
{
    Hide();
    // Same reason as in cleanup(): the form is destroyed with its icon still present, and the hook
    // would reach through a null form_.
    fake_->notifyIcon.onCall = nullptr;
    form_.reset();
    QVERIFY(!fake_->notifyIcon.present);
    // The fake outlives the form here, so its log can still be read.
    QCOMPARE(fake_->notifyIcon.calls.last().what, QStringLiteral("delete"));
    QCOMPARE(fake_->notifyIcon.calls.last().record, &TrayIconData);
}

// Makes a QApplication, which the widgets need, and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(NotificationAreaTest)
#include "tst_notificationarea.moc"
