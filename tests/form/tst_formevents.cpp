/*
 * Drives a small real form whose handlers are named in dynamic properties, and checks which of
 * them FormEvents runs and what becomes of an exception thrown inside one. Each test builds its
 * own FakeErrorBox and ProbeForm, sends clicks, keys or window calls, then reads the texts the box
 * recorded and the state the handlers left behind. A failure has to end as a title and a text in
 * that box, while the form and the event loop carry on.
 */
#include "FakePlatform.h"
#include "core/Exception.h"
#include "vcl/FormEvents.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

// A small form whose handlers misbehave on purpose, bound like the main window.
class ProbeForm : public QWidget
{
    Q_OBJECT

public:
    explicit ProbeForm(ErrorBox &errors, SessionEndQuery *sessionEnd = nullptr)
        : events(this, errors, sessionEnd)
    {
        setProperty("OnCreate", "FormCreate");
        setProperty("OnShow", "FormShow");
        setProperty("OnCloseQuery", "FormCloseQuery");
        button = new QPushButton(QStringLiteral("go"), this);
        button->setProperty("OnClick", "ButtonClick");
        plain = new QPushButton(QStringLiteral("plain"), this);
        plain->setProperty("OnClick", "PlainClick");
        plain->move(0, 30);
        edit = new QLineEdit(this);
        edit->move(0, 60);
        edit->setProperty("OnKeyPress", "EditKeyPress");
        // The children and the handler names are in place before this call. FormCreate has run by
        // the time the constructor returns, which createAndShowRunOnce relies on.
        events.Bind();
    }

    // As a member it is destroyed before the QWidget base deletes the child controls, so the
    // bindings go first and the controls after them.
    FormEvents events;
    QPushButton *button;
    QPushButton *plain;
    QLineEdit *edit;
    QStringList log;
    int reached = 0;
    bool closeAnswer = true;
    bool closeThrows = false;

public slots:
    void FormCreate(QObject *) { log << "create"; }
    void FormShow(QObject *) { log << "show"; }
    void FormCloseQuery(QObject *, bool &canClose)
    {
        // Throwing here leaves canClose as the caller passed it, so a refusal in this case comes
        // from the failure and not from closeAnswer.
        if (closeThrows)
            throw Exception(QStringLiteral("no"));
        canClose = closeAnswer;
    }
    void ButtonClick(QObject *)
    {
        button->setText(QStringLiteral("changed"));
        throw EConvertError(QStringLiteral("'1.5' is not a valid integer value"));
        ++reached; // never: the boundary skips the rest
    }
    void PlainClick(QObject *) { throw std::runtime_error("plain failure!"); }
    // The key is passed by reference, and a null character means that it is dropped. An 'x' is no
    // digit either, but it throws before that test is reached.
    void EditKeyPress(QObject *, QChar &key)
    {
        if (key == u'x')
            throw Exception(QStringLiteral("bad key"));
        if (!key.isDigit())
            key = QChar(0);
    }
};

class FormEventsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Tikmara")); }
    void failureShowsErrorBoxAndSkipsRest();
    void loopGoesOnAfterFailure();
    void createAndShowRunOnce();
    void closeQueryDecides();
    void sessionEndAsksTheCloseQuery();
    void keyFilterDropsAndSurvivesFailure();
};

void FormEventsTest::failureShowsErrorBoxAndSkipsRest()
{
    FakeErrorBox errors;
    ProbeForm form(errors);
    QTest::mouseClick(form.button, Qt::LeftButton);
    QCOMPARE(errors.shown.size(), 1);
    QCOMPARE(errors.shown[0].first, QStringLiteral("Tikmara"));
    QCOMPARE(errors.shown[0].second, QStringLiteral("'1.5' is not a valid integer value."));
    QCOMPARE(form.reached, 0);
    QCOMPARE(form.button->text(), QStringLiteral("changed")); // what came before stays

    QTest::mouseClick(form.plain, Qt::LeftButton);
    QCOMPARE(errors.shown.size(), 2);
    // This text already ends in an exclamation mark and comes through unchanged, while the
    // conversion error above gained a full stop.
    QCOMPARE(errors.shown[1].second, QStringLiteral("plain failure!"));
}

void FormEventsTest::loopGoesOnAfterFailure()
{
    FakeErrorBox errors;
    ProbeForm form(errors);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Failures from inside the running loop, twice, then the loop still runs.
    QTimer::singleShot(0, form.button, &QPushButton::click);
    // The second click has its own timer, so it arrives as a separate event after the first
    // failure has been handled.
    QTimer::singleShot(10, form.button, &QPushButton::click);
    QTRY_COMPARE(errors.shown.size(), 2);
    bool later = false;
    QTimer::singleShot(10, [&later] { later = true; });
    QTRY_VERIFY(later);
}

void FormEventsTest::createAndShowRunOnce()
{
    FakeErrorBox errors;
    ProbeForm form(errors);
    QCOMPARE(form.log, QStringList({"create"}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.hide();
    form.show();
    // Hiding and showing again runs FormShow a second time, while FormCreate stays at one call for
    // the form's life.
    QCOMPARE(form.log, QStringList({"create", "show", "show"}));
}

void FormEventsTest::closeQueryDecides()
{
    FakeErrorBox errors;
    ProbeForm form(errors);
    form.show();
    form.closeAnswer = false;
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    form.closeThrows = true; // a failing query refuses too
    QVERIFY(!form.close());
    // The plain refusal before added no box; only the query that threw did.
    QCOMPARE(errors.shown.size(), 1);
    form.closeThrows = false;
    form.closeAnswer = true;
    QVERIFY(form.close());
}

void FormEventsTest::sessionEndAsksTheCloseQuery()
{
    // Where the platform brings the session's end: its answer is the close query's, and
    // the window is not closed by it (the platform ends the program after a Yes).
    FakeErrorBox errors;
    FakeSessionEndQuery sessionEnd;
    {
        // The inner scope destroys the form while the session-end object lives on, so the last
        // check can see that the callback was taken back.
        ProbeForm form(errors, &sessionEnd);
        form.show();
        QVERIFY(sessionEnd.ask);
        QVERIFY(sessionEnd.ask());
        form.closeAnswer = false;
        QVERIFY(!sessionEnd.ask());
        form.closeThrows = true; // a failing query holds the end off
        QVERIFY(!sessionEnd.ask());
        // Three questions were asked in all, answered yes, no and by a failure, and only the
        // failure shows a box.
        QCOMPARE(errors.shown.size(), 1);
        QVERIFY(form.isVisible());
    }
    // Nothing left to call once the form is gone.
    QVERIFY(!sessionEnd.ask);
}

void FormEventsTest::keyFilterDropsAndSurvivesFailure()
{
    FakeErrorBox errors;
    ProbeForm form(errors);
    form.show();
    form.edit->setFocus();
    // The handler passes '1' and '2' and turns 'a' and '-' into null characters, which leaves
    // "12".
    QTest::keyClicks(form.edit, QStringLiteral("1a2-"));
    QCOMPARE(form.edit->text(), QStringLiteral("12"));
    QTest::keyClick(form.edit, Qt::Key_X);
    QCOMPARE(form.edit->text(), QStringLiteral("12"));
    QCOMPARE(errors.shown.size(), 1);
    QCOMPARE(errors.shown[0].second, QStringLiteral("bad key."));
}

QTEST_MAIN(FormEventsTest)
#include "tst_formevents.moc"
