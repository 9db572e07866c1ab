#include "FakePlatform.h"
#include "Unit1.h"
#include "platform/QtMessageBoxes.h"
#include "vcl/MainFormLifetime.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Runs `step` from inside the loop of the box showing `text`, once it is shown.
void WhenBoxOpen(const QString &text, std::function<void(QMessageBox *)> step)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, text, step = std::move(step)] {
        QMessageBox *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->text() == text)
                box = b;
        if (!box)
            return;
        poll->stop();
        poll->deleteLater();
        [&] {
            QVERIFY(QTest::qWaitForWindowExposed(box));
            step(box);
        }();
        // A step that failed half-way must not leave the box (and the test) hanging.
        if (QTest::currentTestFailed() && box->isVisible())
            box->close();
    });
    poll->start(5);
}

// A plain top-level window with a button and an edit field, standing in for any window
// of the program.
struct TestWindow
{
    QWidget window;
    QPushButton *button = new QPushButton(QStringLiteral("b"), &window);
    QLineEdit *edit = new QLineEdit(&window);
    QLineEdit *second = new QLineEdit(&window);
    QSignalSpy clicks{button, &QPushButton::clicked};

    TestWindow()
    {
        edit->move(0, 40);
        second->move(0, 80);
        window.resize(200, 120);
    }
    void Show()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // A click and typing, as the window system would deliver them.
    bool Clicked()
    {
        const qsizetype before = clicks.size();
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          button->mapTo(&window, button->rect().center()));
        return clicks.size() > before;
    }
    bool Typed()
    {
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("12"));
        return edit->text() == QStringLiteral("12");
    }
    bool TakesInput() { return Clicked() && Typed(); }
    bool TakesNoInput() { return !Clicked() && !Typed(); }
    // The window manager's close, as a spontaneous close event.
    bool AcceptsWindowManagerClose()
    {
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        QApplication::instance()->notify(&window, &close);
        return close.isAccepted();
    }
};

} // namespace

// Message boxes: modal to the windows visible when they open, with the loop running.
class MessageBoxesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Tikmara")); }
    void timersTickUnderBox();
    void blocksOnlyWindowsVisibleAtOpen();
    void iconWindowAndMenusNotBlocked();
    void restoresActivationAndFocus();
    void parentIsVisibleOwner();
    void answers_data();
    void answers();
    void nestedBoxes();
    void formUnderEndBox();
    void errorBoxThroughHandlerBoundary();
    void mainWindowCloseEndsLoop();

private:
    QtMessageBoxes boxes_;
};

void MessageBoxesTest::timersTickUnderBox()
{
    QTimer timer;
    int ticks = 0;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    WhenBoxOpen(QStringLiteral("t"), [](QMessageBox *box) {
        QTimer::singleShot(300, box->button(QMessageBox::Ok), &QPushButton::click);
    });
    boxes_.Show(nullptr, QStringLiteral("t"), QStringLiteral("c"), BoxIcon::Information,
                BoxButtons::Ok);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void MessageBoxesTest::blocksOnlyWindowsVisibleAtOpen()
{
    TestWindow visible;
    TestWindow hidden;
    visible.Show();
    QVERIFY(visible.TakesInput());

    bool checked = false;
    WhenBoxOpen(QStringLiteral("t"), [&](QMessageBox *box) {
        QVERIFY(visible.TakesNoInput());
        QVERIFY(!visible.AcceptsWindowManagerClose());
        QVERIFY(visible.window.isEnabled()); // blocked, not greyed out
        // shown while the box is open: takes input
        hidden.Show();
        QVERIFY(hidden.TakesInput());
        QVERIFY(visible.window.close()); // the program's own close still works
        visible.Show();
        checked = true;
        box->button(QMessageBox::Ok)->click();
    });
    boxes_.Show(&visible.window, QStringLiteral("t"), QStringLiteral("c"), BoxIcon::Information,
                BoxButtons::Ok);
    QVERIFY(checked);
    QVERIFY(visible.TakesInput());
    QVERIFY(visible.AcceptsWindowManagerClose());
}

void MessageBoxesTest::iconWindowAndMenusNotBlocked()
{
    // The window that Qt embeds in an XEmbed tray: ours, top-level and visible, but never
    // seen by the window manager.
    TestWindow icon;
    icon.window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    icon.Show();
    TestWindow owner;
    owner.Show();
    QMenu open;
    QMenu later;
    QSignalSpy chosen(later.addAction(QStringLiteral("显示主窗体(&H)")), &QAction::triggered);
    open.addAction(QStringLiteral("a"));
    open.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&open));

    bool checked = false;
    WhenBoxOpen(QStringLiteral("t"), [&](QMessageBox *box) {
        QVERIFY(!open.isVisible()); // dismissed when the box takes the focus
        QVERIFY(owner.TakesNoInput());
        QVERIFY(icon.TakesInput());
        // a menu popped up from the icon while the box is open takes its keys
        later.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        QTest::keyClick(&later, Qt::Key_H);
        QCOMPARE(chosen.size(), 1);
        QVERIFY(!later.isVisible());
        checked = true;
        box->button(QMessageBox::Ok)->click();
    });
    boxes_.Show(&owner.window, QStringLiteral("t"), QStringLiteral("c"), BoxIcon::Information,
                BoxButtons::Ok);
    QVERIFY(checked);
}

void MessageBoxesTest::restoresActivationAndFocus()
{
    TestWindow owner;
    owner.Show();
    owner.window.activateWindow();
    owner.second->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&owner.window));
    QCOMPARE(QApplication::focusWidget(), owner.second);

    WhenBoxOpen(QStringLiteral("t"), [](QMessageBox *box) {
        QVERIFY(QTest::qWaitForWindowActive(box));
        box->button(QMessageBox::Ok)->click();
    });
    boxes_.Show(&owner.window, QStringLiteral("t"), QStringLiteral("c"), BoxIcon::Information,
                BoxButtons::Ok);
    QTRY_COMPARE(QApplication::activeWindow(), &owner.window);
    QCOMPARE(QApplication::focusWidget(), owner.second);
}

void MessageBoxesTest::parentIsVisibleOwner()
{
    TestWindow owner;
    QWidget *parent = &owner.window; // anything but null
    const auto recordParent = [&parent](QMessageBox *box) {
        parent = box->parentWidget();
        box->button(QMessageBox::Ok)->click();
    };

    // hidden owner (in the notification area): the box stands alone
    WhenBoxOpen(QStringLiteral("t"), recordParent);
    boxes_.Show(&owner.window, QStringLiteral("t"), QStringLiteral("c"), BoxIcon::Information,
                BoxButtons::Ok);
    QCOMPARE(parent, nullptr);

    owner.Show();
    WhenBoxOpen(QStringLiteral("t"), recordParent);
    boxes_.Show(owner.button, QStringLiteral("t"), QStringLiteral("c"), BoxIcon::Information,
                BoxButtons::Ok);
    QCOMPARE(parent, &owner.window);
}

void MessageBoxesTest::answers_data()
{
    QTest::addColumn<BoxButtons>("buttons");
    QTest::addColumn<BoxIcon>("icon");
    QTest::addColumn<int>("press"); // a QMessageBox::StandardButton, or 0 for Escape
    QTest::addColumn<BoxResult>("result");
    QTest::addColumn<int>("expectedIcon");

    QTest::newRow("OK") << BoxButtons::Ok << BoxIcon::Information << int(QMessageBox::Ok)
                        << BoxResult::Ok << int(QMessageBox::Information);
    QTest::newRow("OK box escaped")
        << BoxButtons::Ok << BoxIcon::Error << 0 << BoxResult::Ok << int(QMessageBox::Critical);
    QTest::newRow("Yes") << BoxButtons::YesNo << BoxIcon::Question << int(QMessageBox::Yes)
                         << BoxResult::Yes << int(QMessageBox::Question);
    QTest::newRow("No") << BoxButtons::YesNo << BoxIcon::Question << int(QMessageBox::No)
                        << BoxResult::No << int(QMessageBox::Question);
    QTest::newRow("Yes/No escaped") << BoxButtons::YesNo << BoxIcon::Question << 0 << BoxResult::No
                                    << int(QMessageBox::Question);
}

void MessageBoxesTest::answers()
{
    QFETCH(BoxButtons, buttons);
    QFETCH(BoxIcon, icon);
    QFETCH(int, press);
    QFETCH(BoxResult, result);
    QFETCH(int, expectedIcon);

    QString text;
    QString title;
    int shownIcon = -1;
    QMessageBox::StandardButtons shownButtons;
    WhenBoxOpen(QStringLiteral("倒计时时间已到!"), [&](QMessageBox *box) {
        text = box->text();
        title = box->windowTitle();
        shownIcon = box->icon();
        shownButtons = box->standardButtons();
        if (press)
            box->button(QMessageBox::StandardButton(press))->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(boxes_.Show(nullptr, QStringLiteral("倒计时时间已到!"), QStringLiteral("提示"), icon,
                         buttons),
             result);
    QCOMPARE(text, QStringLiteral("倒计时时间已到!"));
    QCOMPARE(title, QStringLiteral("提示"));
    QCOMPARE(shownIcon, expectedIcon);
    QCOMPARE(shownButtons,
             buttons == BoxButtons::Ok ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No);
}

void MessageBoxesTest::nestedBoxes()
{
    // A box opened by a tick while another box waits: the inner one blocks the outer
    // one too; once it closes, the outer one still blocks the window.
    TestWindow owner;
    owner.Show();
    BoxResult inner = BoxResult::No;
    bool outerFinishedEarly = false;
    bool checked = false;
    WhenBoxOpen(QStringLiteral("outer"), [&](QMessageBox *outer) {
        connect(outer, &QDialog::finished, [&] { outerFinishedEarly = !checked; });
        WhenBoxOpen(QStringLiteral("inner"), [&, outer](QMessageBox *box) {
            QTest::mouseClick(outer->button(QMessageBox::Yes), Qt::LeftButton);
            QVERIFY(owner.TakesNoInput());
            box->button(QMessageBox::Yes)->click();
        });
        inner = boxes_.Show(&owner.window, QStringLiteral("inner"), QStringLiteral("c"),
                            BoxIcon::Question, BoxButtons::YesNo);
        QVERIFY(owner.TakesNoInput());
        checked = true;
        QTest::mouseClick(outer->button(QMessageBox::No), Qt::LeftButton);
    });
    const BoxResult outer = boxes_.Show(&owner.window, QStringLiteral("outer"), QStringLiteral("c"),
                                        BoxIcon::Question, BoxButtons::YesNo);
    QVERIFY(checked);
    QVERIFY(!outerFinishedEarly);
    QCOMPARE(inner, BoxResult::Yes);
    QCOMPARE(outer, BoxResult::No);
    QVERIFY(owner.TakesInput());
}

void MessageBoxesTest::formUnderEndBox()
{
    // The countdown's end box with real timers: the stopwatch keeps counting, the window
    // takes no click, and the fields are enabled behind the box.
    FakePlatform fake;
    Platform services = fake.Services();
    services.boxes = &boxes_;
    TForm1 form(services);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    StopwatchHours = StopwatchMinutes = StopwatchSeconds = 0;

    form.Edit6->setText(QStringLiteral("1"));
    form.Button1->click();
    form.Button3->click();
    bool checked = false;
    WhenBoxOpen(QStringLiteral("倒计时时间已到!"), [&](QMessageBox *box) {
        QCOMPARE(box->parentWidget(), &form);
        QCOMPARE(fake.beep.beeps, 1);
        QVERIFY(form.Edit4->isEnabled() && form.Edit5->isEnabled() && form.Edit6->isEnabled());
        QCOMPARE(form.Button3->text(), QStringLiteral("停止倒计时"));
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                          form.Button3->mapTo(&form, form.Button3->rect().center()));
        QCOMPARE(form.Button3->text(), QStringLiteral("停止倒计时"));
        // the stopwatch's next tick arrives under the box
        QTRY_COMPARE_WITH_TIMEOUT(form.Edit3->text(), QStringLiteral("0 时 0 分 2 秒 "), 2000);
        checked = true;
        box->button(QMessageBox::Ok)->click();
    });
    QTRY_VERIFY_WITH_TIMEOUT(checked, 4000);
    QCOMPARE(form.Button3->text(), QStringLiteral("开始倒计时"));
    QCOMPARE(form.Edit6->text(), QStringLiteral("0"));
    form.Button1->click();
}

void MessageBoxesTest::errorBoxThroughHandlerBoundary()
{
    FakePlatform fake;
    Platform services = fake.Services();
    MessageBoxErrorBox errorBox(boxes_);
    services.boxes = &boxes_;
    services.errorBox = &errorBox;
    TForm1 form(services);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.Edit5->setText(QStringLiteral("1.5"));
    QString title;
    QString text;
    int icon = -1;
    WhenBoxOpen(QStringLiteral("'1.5' is not a valid integer value."), [&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    form.Button3->click();
    QCOMPARE(title, QStringLiteral("Tikmara"));
    QCOMPARE(text, QStringLiteral("'1.5' is not a valid integer value."));
    QCOMPARE(icon, int(QMessageBox::Critical));
    QCOMPARE(form.Button3->text(), QStringLiteral("开始倒计时"));
    QVERIFY(!form.Timer3->enabled());
}

void MessageBoxesTest::mainWindowCloseEndsLoop()
{
    // The program does not end when its last window closes (a box may close while the
    // main window is hidden), so the main window's close must end the loop itself,
    // whatever else is still open.
    FakePlatform fake;
    Platform services = fake.Services();
    TForm1 form(services);
    fake.boxes.answer = BoxResult::Yes; // at the close confirmation
    MainFormLifetime lifetime;
    QObject::connect(&form, &TForm1::Closed, &lifetime, &MainFormLifetime::MainFormClosed);
    form.show();
    TestWindow other;
    other.Show();
    QTimer::singleShot(0, &form, &QWidget::close);
    QTimer::singleShot(3000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);
    QApplication::setQuitOnLastWindowClosed(true);
}

QTEST_MAIN(MessageBoxesTest)
#include "tst_messageboxes.moc"
