#include "platform/QtMessageBoxes.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// The boxes' buttons under a platform theme that renames the standard buttons and lays
// them out its own way (tests/fakes/theme, loaded through QT_QPA_PLATFORMTHEME): the
// program's own texts, and Enter on the button the box means, in every layout.
class BoxButtonsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { qunsetenv("TIKMARA_FAKE_BUTTON_LAYOUT"); }
    void texts_data();
    void texts();
    void enter_data();
    void enter();

private:
    QtMessageBoxes boxes_;
};

namespace {

// Runs `step` on the box once it is shown, from inside its loop.
void WhenBoxOpen(std::function<void(QMessageBox *)> step)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, step = std::move(step)] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                poll->stop();
                poll->deleteLater();
                [&] {
                    QVERIFY(QTest::qWaitForWindowActive(box));
                    step(box);
                }();
                if (box->isVisible())
                    box->reject();
                return;
            }
    });
    poll->start(5);
}

QList<QAbstractButton *> ButtonsInOrder(const QMessageBox &box)
{
    QList<QAbstractButton *> buttons = box.buttons();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton *a, QAbstractButton *b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    return buttons;
}

// The buttons' texts from left to right.
QStringList TextsInOrder(const QMessageBox &box)
{
    QStringList texts;
    for (QAbstractButton *b : ButtonsInOrder(box))
        texts << b->text();
    return texts;
}

// The buttons from left to right, as the standard buttons they are.
QList<int> StandardButtonsInOrder(const QMessageBox &box)
{
    QList<int> order;
    for (QAbstractButton *b : ButtonsInOrder(box))
        order << box.standardButton(b);
    return order;
}

} // namespace

void BoxButtonsTest::initTestCase()
{
    // The fixture: the theme is in force, and renames what the program does not.
    QMessageBox plain(QMessageBox::Question, QStringLiteral("c"), QStringLiteral("t"),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    QCOMPARE(plain.button(QMessageBox::Yes)->text(), QStringLiteral("Theme Yes"));
    QCOMPARE(plain.button(QMessageBox::Ok)->text(), QStringLiteral("Theme OK"));
}

void BoxButtonsTest::texts_data()
{
    QTest::addColumn<BoxButtons>("buttons");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("OK") << BoxButtons::Ok << QStringList{QStringLiteral("确定")};
    QTest::newRow("Yes and No") << BoxButtons::YesNo
                                << QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")};
}

void BoxButtonsTest::texts()
{
    QFETCH(BoxButtons, buttons);
    QFETCH(QStringList, expected);
    QStringList shown;
    WhenBoxOpen([&](QMessageBox *box) {
        shown = TextsInOrder(*box);
        box->reject();
    });
    boxes_.Show(nullptr, QStringLiteral("确认要退出程序吗?"), QStringLiteral("提示"),
                BoxIcon::Question, buttons);
    shown.sort();
    expected.sort();
    QCOMPARE(shown, expected);
}

void BoxButtonsTest::enter_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<BoxButtons>("buttons");
    QTest::addColumn<BoxResult>("result");
    QTest::addColumn<bool>("yesFirst"); // the order that layout puts Yes and No in

    const struct
    {
        const char *name;
        QDialogButtonBox::ButtonLayout layout;
        bool yesFirst;
    } layouts[] = {{"Windows", QDialogButtonBox::WinLayout, true},
                   {"KDE", QDialogButtonBox::KdeLayout, true},
                   {"GNOME", QDialogButtonBox::GnomeLayout, false},
                   {"macOS", QDialogButtonBox::MacLayout, false}};
    for (const auto &l : layouts) {
        QTest::addRow("%s, Yes and No", l.name)
            << int(l.layout) << BoxButtons::YesNo << BoxResult::Yes << l.yesFirst;
        QTest::addRow("%s, OK", l.name)
            << int(l.layout) << BoxButtons::Ok << BoxResult::Ok << l.yesFirst;
    }
}

void BoxButtonsTest::enter()
{
    QFETCH(int, layout);
    QFETCH(BoxButtons, buttons);
    QFETCH(BoxResult, result);
    QFETCH(bool, yesFirst);
    qputenv("TIKMARA_FAKE_BUTTON_LAYOUT", QByteArray::number(layout));

    QList<int> order;
    WhenBoxOpen([&](QMessageBox *box) {
        order = StandardButtonsInOrder(*box);
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : box, Qt::Key_Return);
    });
    const BoxResult answer = boxes_.Show(nullptr, QStringLiteral("确认要退出程序吗?"),
                                         QStringLiteral("提示"), BoxIcon::Question, buttons);
    if (buttons == BoxButtons::YesNo) // the layout took effect
        QCOMPARE(order, yesFirst ? QList<int>({QMessageBox::Yes, QMessageBox::No})
                                 : QList<int>({QMessageBox::No, QMessageBox::Yes}));
    QCOMPARE(answer, result);
}

QTEST_MAIN(BoxButtonsTest)
#include "tst_boxbuttons.moc"
