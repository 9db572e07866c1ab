/*
 * Opens a new TForm1 on fake services for every test and data row, and compares what it shows with
 * expected values written out here. Widgets are looked up by object name, so the names are part of
 * what is checked along with class, parent, geometry and text. Further tests cover the window's
 * flags and size, timers, menus, focus order, input handling and font. The tests rely on init()
 * having shown the form, since visibility and the menu bar's height are read from it.
 */
#include "FakePlatform.h"
#include "Unit1.h"

#include <QContextMenuEvent>
#include <QGroupBox>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

// The window as it opens, against the window's layout.
class InitialStateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void component_data();
    void component();
    void window();
    void timers();
    void menus();
    void tabOrder();
    void timeFieldsHaveNoInputMethodAndALongLimit();
    void rightClickOpensNothing();
    void fontHoldsRealisticTexts();
    void everyComponentExists();

private:
    // Lives for the whole run, so whatever the fakes record carries over from one test to the
    // next; only the form is new each time.
    FakePlatform fake_;
    // A member and not a local of init(), so it outlives the form that was given it.
    Platform services_;
    TForm1 *form_ = nullptr;
};

void InitialStateTest::init()
{
    services_ = fake_.Services();
    form_ = new TForm1(services_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_));
}

void InitialStateTest::cleanup()
{
    delete form_;
    form_ = nullptr;
}

// Each row is named after the object it describes, and component() uses that name to find the
// widget. Geometry is relative to the parent in the same row.
void InitialStateTest::component_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("autoSize");

    struct Row
    {
        const char *name, *cls, *parent;
        int x, y, w, h;
        const char *text;
        // The defaults fit most rows, which end after the text. Edit1 ends in "false, true":
        // disabled and read-only. Label8 ends in "true, false, true": enabled, not read-only,
        // sized to its text.
        bool enabled = true, readOnly = false, autoSize = false;
    };
    const QString notStarted = QStringLiteral("尚未开始计时");
    const Row rows[] = {
        {"GroupBox1", "QGroupBox", "centralwidget", 8, 12, 417, 89, "系统计时"},
        {"Label4", "QLabel", "GroupBox1", 8, 22, 65, 13, "起始时间:"},
        {"Label5", "QLabel", "GroupBox1", 220, 22, 61, 13, "终止时间:"},
        {"Label6", "QLabel", "GroupBox1", 8, 58, 69, 13, "运行时间:"},
        {"Edit1", "QLineEdit", "GroupBox1", 80, 20, 121, 21, "尚未开始计时", false, true},
        {"Edit2", "QLineEdit", "GroupBox1", 284, 20, 121, 21, "尚未开始计时", false, true},
        {"Edit3", "QLineEdit", "GroupBox1", 80, 54, 121, 21, "尚未开始计时", false, true},
        {"Button1", "QPushButton", "GroupBox1", 220, 52, 85, 25, "开始计时"},
        {"Button2", "QPushButton", "GroupBox1", 320, 52, 85, 25, "清空计时"},
        {"GroupBox3", "QGroupBox", "centralwidget", 8, 108, 417, 57, "倒计时"},
        {"Label7", "QLabel", "GroupBox3", 8, 24, 69, 13, "设定时间:"},
        {"Edit4", "QLineEdit", "GroupBox3", 80, 20, 45, 21, "0"},
        {"Label8", "QLabel", "GroupBox3", 136, 24, 12, 13, "时", true, false, true},
        {"Edit5", "QLineEdit", "GroupBox3", 156, 20, 45, 21, "0"},
        {"Label9", "QLabel", "GroupBox3", 208, 24, 12, 13, "分", true, false, true},
        {"Edit6", "QLineEdit", "GroupBox3", 228, 20, 45, 21, "0"},
        {"Label10", "QLabel", "GroupBox3", 280, 24, 12, 13, "秒", true, false, true},
        {"Button3", "QPushButton", "GroupBox3", 308, 18, 97, 25, "开始倒计时"},
        {"GroupBox4", "QGroupBox", "centralwidget", 8, 168, 417, 53, "定时关机"},
        {"Label11", "QLabel", "GroupBox4", 8, 24, 65, 13, "关机时间:"},
        {"Edit7", "QLineEdit", "GroupBox4", 80, 20, 45, 21, "0"},
        {"Label12", "QLabel", "GroupBox4", 136, 24, 12, 13, "时", true, false, true},
        {"Edit8", "QLineEdit", "GroupBox4", 156, 20, 45, 21, "0"},
        {"Label13", "QLabel", "GroupBox4", 208, 24, 12, 13, "分", true, false, true},
        {"Edit9", "QLineEdit", "GroupBox4", 228, 20, 45, 21, "0"},
        {"Label14", "QLabel", "GroupBox4", 280, 24, 12, 13, "秒", true, false, true},
        {"Button4", "QPushButton", "GroupBox4", 308, 18, 97, 25, "启动定时关机"},
        {"GroupBox2", "QGroupBox", "centralwidget", 8, 228, 417, 49, "系统信息"},
        {"Label2", "QLabel", "GroupBox2", 8, 24, 209, 13, nullptr},
        {"Label1", "QLabel", "GroupBox2", 220, 24, 193, 13, nullptr},
    };
    // A null text pointer becomes a null QString, not an empty one, and tells component() to leave
    // the text unchecked. Label1 and Label2 use this.
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.cls << r.parent << QRect(r.x, r.y, r.w, r.h)
                              << (r.text ? QString::fromUtf8(r.text) : QString()) << r.enabled
                              << r.readOnly << r.autoSize;
}

void InitialStateTest::component()
{
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, readOnly);
    QFETCH(bool, autoSize);

    auto *w = form_->findChild<QWidget *>(name);
    // Returns from the test when the name is not found, before the pointer is used.
    QVERIFY2(w, qPrintable(name));
    // The name of the object's actual class, so a subclass with its own meta-object fails here
    // even though the casts below would accept it.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->isEnabled(), enabled);
    // The row's size, 12 by 13 for Label8, is not compared here, because the real one depends on
    // the font in use.
    if (autoSize) {
        // sized to its text: same place, at least as wide as the text
        QCOMPARE(w->pos(), geometry.topLeft());
        QVERIFY(w->width() >= w->fontMetrics().horizontalAdvance(text));
    } else {
        QCOMPARE(w->geometry(), geometry);
    }
    // The casts pick the check that suits the widget's kind; the others give null and are skipped.
    if (auto *g = qobject_cast<QGroupBox *>(w))
        QCOMPARE(g->title(), text);
    if (auto *b = qobject_cast<QPushButton *>(w))
        QCOMPARE(b->text(), text);
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        QCOMPARE(e->text(), text);
        QCOMPARE(e->isReadOnly(), readOnly);
    }
    if (auto *l = qobject_cast<QLabel *>(w); l && !text.isNull()) {
        QCOMPARE(l->text(), text);
        QCOMPARE(l->wordWrap(), false);
    }
}

void InitialStateTest::window()
{
    QCOMPARE(form_->objectName(), QStringLiteral("Form1"));
    // TIKMARA_VERSION has to be a string literal, as it is joined to the title at compile time.
    QCOMPARE(form_->windowTitle(), QStringLiteral("Tikmara [测试版]  Ver:" TIKMARA_VERSION));
    QCOMPARE(form_->centralWidget()->size(), QSize(432, 282));
    // Equal limits mean the window cannot be resized.
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    // The menu bar's height depends on style and font, so it is read from the form: with a bar of
    // 20 pixels the whole would be 302 high.
    QCOMPARE(form_->size(), QSize(432, 282 + form_->menuBar()->height()));
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QCOMPARE(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));
}

void InitialStateTest::timers()
{
    const struct
    {
        const char *name;
        bool enabled;
    } expected[] = {{"Timer1", true}, {"Timer2", false}, {"Timer3", false}, {"Timer4", false}};
    // All four share one interval, but only Timer1 may already be running when the window opens.
    for (const auto &e : expected) {
        auto *t = form_->findChild<TTimer *>(QString::fromLatin1(e.name));
        QVERIFY2(t, e.name);
        QCOMPARE(t->interval(), 1000);
        QCOMPARE(t->enabled(), e.enabled);
    }
}

void InitialStateTest::menus()
{
    QStringList bar;
    for (QAction *a : form_->MainMenu1->actions()) {
        // Name and text are joined into one string, so a single list comparison covers both, and
        // the order and number of entries too.
        bar << a->objectName() + u'=' + a->text();
        QVERIFY(!a->menu()); // directly on the bar, no sub-menus
    }
    QCOMPARE(bar, QStringList({"N1=隐藏程序(&H)", "A1=检测更新(&U)", "A2=关于程式(&A)"}));

    QStringList popup;
    // A separator is written as "-", which gives entries such as "N2=-" and tells it from an item
    // with an empty text.
    for (QAction *a : form_->PopupMenu1->actions())
        popup << a->objectName() + u'=' + (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(popup, QStringList({"H1=显示主窗体(&H)", "N2=-", "A3=关于本程式(&A)", "N3=-",
                                 "E1=退出计时器(&E)"}));
    QVERIFY(!form_->PopupMenu1->isVisible());
}

void InitialStateTest::tabOrder()
{
    // Focus moves through the enabled controls group by group; the stopwatch's
    // displays are disabled and never take the focus.
    QStringList order;
    form_->Button1->setFocus();
    QWidget *w = form_->Button1;
    // Walks the focus chain without sending any Tab keys. The chain is a ring, so the walk
    // normally ends back at Button1. The limit of 20, twice the ten names expected, ends it when
    // the chain never returns there, and the comparison then fails.
    do {
        order << w->objectName();
        w = w->nextInFocusChain();
        // Passes over what Tab would skip: disabled, hidden or not focusable by Tab. Edit1 to
        // Edit3 drop out as disabled. The loop needs at least one widget that qualifies, which
        // Button1 does.
        while (!(w->isEnabled() && w->focusPolicy() & Qt::TabFocus && w->isVisible()))
            w = w->nextInFocusChain();
    } while (w != form_->Button1 && order.size() < 20);
    QCOMPARE(order, QStringList({"Button1", "Button2", "Edit4", "Edit5", "Edit6", "Button3",
                                 "Edit7", "Edit8", "Edit9", "Button4"}));
}

void InitialStateTest::timeFieldsHaveNoInputMethodAndALongLimit()
{
    for (QLineEdit *e :
         {form_->Edit4, form_->Edit5, form_->Edit6, form_->Edit7, form_->Edit8, form_->Edit9}) {
        // Asks the field the way the platform does before it turns an input method on. sendEvent
        // returns once the event is handled, so the answer can be read from it right away.
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QCoreApplication::sendEvent(e, &query);
        QVERIFY2(!query.value(Qt::ImEnabled).toBool(), qPrintable(e->objectName()));
        // Long enough for anything typed; a pasted megabyte would make every repaint of
        // the field take about a second.
        QCOMPARE(e->maxLength(), 32767);
    }
}

void InitialStateTest::rightClickOpensNothing()
{
    // The casts give the list a single element type; the members are pointers to different
    // classes.
    for (QWidget *target :
         {static_cast<QWidget *>(form_->centralWidget()), static_cast<QWidget *>(form_->GroupBox2),
          static_cast<QWidget *>(form_->MainMenu1)}) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                target->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(target, &event);
        // A menu opened by the event and left open would be the active popup now.
        QVERIFY(!QApplication::activePopupWidget());
    }
}

void InitialStateTest::everyComponentExists()
{
    // 30 controls, 4 timers, 2 menus, the manifest marker and 8 menu items.
    QStringList names;
    // Searches the whole tree below the form. Unnamed objects, the central widget and names
    // starting with "qt_" or an underscore are left out, which keeps Qt's internal helpers from
    // being counted.
    for (QObject *o : form_->findChildren<QObject *>())
        if (!o->objectName().isEmpty() && !o->objectName().startsWith(u"qt_") &&
            !o->objectName().startsWith(u'_') && o->objectName() != u"centralwidget")
            names << o->objectName();
    // Both lists are sorted because the search follows the object tree, not the names. Comparing
    // whole lists catches an extra or duplicate name as well as a missing one.
    names.sort();
    QStringList expected;
    for (int i : {1, 2, 3, 4})
        expected << QStringLiteral("GroupBox%1").arg(i) << QStringLiteral("Button%1").arg(i)
                 << QStringLiteral("Timer%1").arg(i);
    // There is no Label3, so the numbers are listed instead of counted: 13 labels.
    for (int i : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
        expected << QStringLiteral("Label%1").arg(i);
    for (int i = 1; i <= 9; ++i)
        expected << QStringLiteral("Edit%1").arg(i);
    expected << "MainMenu1"
             << "PopupMenu1"
             << "XPManifest1"
             << "N1"
             << "A1"
             << "A2"
             << "H1"
             << "N2"
             << "A3"
             << "N3"
             << "E1";
    expected.sort();
    QCOMPARE(names, expected);
}

void InitialStateTest::fontHoldsRealisticTexts()
{
    // QFontInfo tells which font is really used after matching, while the QFont would only repeat
    // what was asked for. Without a suitable Chinese font installed, this fails before the widths
    // are measured.
    const QFontInfo info(form_->Label1->font());
    QVERIFY2(info.family().contains(u"CJK SC") || info.family().contains(u"WenQuanYi"),
             qPrintable(info.family()));
    // Realistic texts fit their fixed-size labels; the trailing padding may be cut.
    const QFontMetrics fm(form_->Label1->font());
    // The hours have four digits, to try a long uptime against the label's fixed width, 193 pixels
    // in the table above.
    QVERIFY(fm.horizontalAdvance(QStringLiteral("  系统运行时间: 1234 时 56 分 59 秒")) <=
            form_->Label1->width());
    QVERIFY(fm.horizontalAdvance(QStringLiteral("  当前系统时间: 2026/12/20  20:05:09")) <=
            form_->Label2->width());
}

QTEST_MAIN(InitialStateTest)
#include "tst_initialstate.moc"
