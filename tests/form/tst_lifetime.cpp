#include "FakePlatform.h"
#include "Unit1.h"
#include "vcl/MainFormLifetime.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

// How long the loop runs: until the main window has closed, and no longer once the
// platform says quit. Each case runs the real loop, wired as at start-up.
class LifetimeTest : public QObject
{
    Q_OBJECT

private slots:
    void loop_data();
    void loop();
};

namespace {
// What would keep the loop running forever ends it with this status instead.
constexpr int stillRunning = 7;
} // namespace

void LifetimeTest::loop_data()
{
    using Step = std::function<void(TForm1 &, FakePlatform &)>;
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("questions");

    QTest::newRow("closed with Yes") << Step([](TForm1 &form, FakePlatform &fake) {
        fake.boxes.answer = BoxResult::Yes;
        form.close();
    }) << 0 << 1;
    QTest::newRow("closed from the notification area")
        << Step([](TForm1 &form, FakePlatform &fake) {
               form.N1->trigger();
               fake.boxes.answer = BoxResult::Yes;
               form.E1->trigger();
           })
        << 0 << 1;
    QTest::newRow("close refused") << Step([](TForm1 &form, FakePlatform &fake) {
        fake.boxes.answer = BoxResult::No;
        form.close();
    }) << stillRunning << 1;
    // The session manager's "die" arrives as a quit, after the session's end has been
    // asked (or could not be): no second question, and the loop ends.
    QTest::newRow("quit from the platform") << Step([](TForm1 &, FakePlatform &) {
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
    }) << 0 << 0;
    // A box of the hidden program closes: no visible window is left, but the program
    // lives on in the notification area.
    QTest::newRow("last visible window closed while hidden")
        << Step([](TForm1 &form, FakePlatform &) {
               form.N1->trigger();
               auto *box = new QWidget;
               box->setAttribute(Qt::WA_DeleteOnClose);
               box->show();
               QTimer::singleShot(50, box, &QWidget::close);
           })
        << stillRunning << 0;
}

void LifetimeTest::loop()
{
    using Step = std::function<void(TForm1 &, FakePlatform &)>;
    QFETCH(Step, step);
    QFETCH(int, status);
    QFETCH(int, questions);

    FakePlatform fake;
    Platform services = fake.Services();
    TForm1 form(services);
    MainFormLifetime lifetime;
    connect(&form, &TForm1::Closed, &lifetime, &MainFormLifetime::MainFormClosed);
    form.show();

    QTimer::singleShot(0, &form, [&] { step(form, fake); });
    QTimer::singleShot(500, &form, [] { QCoreApplication::exit(stillRunning); });
    QCOMPARE(QCoreApplication::exec(), status);
    QCOMPARE(fake.boxes.shown.size(), questions);
}

QTEST_MAIN(LifetimeTest)
#include "tst_lifetime.moc"
