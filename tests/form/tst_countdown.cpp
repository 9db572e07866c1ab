/*
 * Runs the form's countdown without waiting for real seconds: Button3Click starts or stops it, and
 * each direct call of Timer3Timer stands for one second. The three edit fields show the remaining
 * time and a start reads them again, so the tests set them, tick and compare their text. The fakes
 * record boxes and beeps, and the whileOpen hook looks at the form, or clicks it, while the timer
 * handler is still waiting for the end box. A fresh platform and form are built for each test and
 * data row.
 */
#include "FakePlatform.h"
#include "Unit1.h"

#include <QTest>

#include <memory>

// The countdown, driven through its handlers; failures go through the handler boundary
// (a real click) so that the error box shows what the user would see.
class CountdownTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Tikmara")); }
    void init();
    void cleanup();
    void ticks_data();
    void ticks();
    void stopAndResume();
    void refusedStart_data();
    void refusedStart();
    void stopClickWhileEndBoxOpen();

private:
    void SetFields(const QStringList &texts);
    QStringList Fields() const;
    void VerifyIdle(const QStringList &fields);

    // services_ holds raw pointers into platform_, so platform_ has to outlive form_: it is
    // declared first, and cleanup resets the form before it.
    std::unique_ptr<FakePlatform> platform_;
    Platform services_;
    std::unique_ptr<TForm1> form_;
};

void CountdownTest::init()
{
    platform_ = std::make_unique<FakePlatform>();
    services_ = platform_->Services();
    form_ = std::make_unique<TForm1>(services_);
    // These counters live outside the form and survive it, so a test that stops midway would
    // otherwise hand its remainder to the next.
    CountdownHours = CountdownMinutes = CountdownSeconds = 0;
}

void CountdownTest::cleanup()
{
    form_.reset();
    platform_.reset();
}

void CountdownTest::SetFields(const QStringList &texts)
{
    form_->Edit4->setText(texts.at(0));
    form_->Edit5->setText(texts.at(1));
    form_->Edit6->setText(texts.at(2));
}

QStringList CountdownTest::Fields() const
{
    return {form_->Edit4->text(), form_->Edit5->text(), form_->Edit6->text()};
}

// A failed check here returns only from this helper, so the calling test goes on, though Qt Test
// still marks it as failed.
void CountdownTest::VerifyIdle(const QStringList &fields)
{
    QCOMPARE(form_->Button3->text(), QStringLiteral("开始倒计时"));
    QVERIFY(!form_->Timer3->enabled());
    QVERIFY(form_->Edit4->isEnabled() && form_->Edit5->isEnabled() && form_->Edit6->isEnabled());
    QCOMPARE(Fields(), fields);
}

void CountdownTest::ticks_data()
{
    QTest::addColumn<QStringList>("entered");
    QTest::addColumn<QStringList>("afterFirstTick");
    QTest::addColumn<int>("ticks"); // until the end box
    QTest::addColumn<QStringList>("atEnd");

    const QStringList zeros{"0", "0", "0"};
    // The count includes the tick that opens the box: 1 hour needs 3600 calls, the first borrowing
    // down to 0:59:59 and the last reaching zero.
    QTest::newRow("1 hour") << QStringList{"1", "0", "0"} << QStringList{"0", "59", "59"} << 3600
                            << zeros;
    // Nothing is carried upwards between fields: 90 seconds go to 89 and are not turned into 1:30.
    QTest::newRow("90 seconds stay seconds")
        << QStringList{"0", "0", "90"} << QStringList{"0", "0", "89"} << 90 << zeros;
    QTest::newRow("75 minutes stay minutes")
        << QStringList{"0", "75", "0"} << QStringList{"0", "74", "59"} << 75 * 60 << zeros;
    QTest::newRow("mixed") << QStringList{"1", "1", "1"} << QStringList{"1", "1", "0"} << 3661
                           << zeros;
    QTest::newRow("1 second finishes on its first tick")
        << QStringList{"0", "0", "1"} << zeros << 1 << zeros;
    QTest::newRow("zero finishes without rewriting")
        << QStringList{"00", "00", "00"} << QStringList{"00", "00", "00"} << 1
        << QStringList{"00", "00", "00"};
    // $A is hexadecimal 10, so the first tick leaves 9 and the tenth ends it; the rewrite also
    // turns " +0" and "-0" into a plain 0.
    QTest::newRow("other spellings convert")
        << QStringList{" +0", "-0", "$A"} << QStringList{"0", "0", "9"} << 10 << zeros;
    QTest::newRow("leading zeros")
        << QStringList{"0", "0", "007"} << QStringList{"0", "0", "6"} << 7 << zeros;
}

void CountdownTest::ticks()
{
    QFETCH(QStringList, entered);
    QFETCH(QStringList, afterFirstTick);
    QFETCH(int, ticks);
    QFETCH(QStringList, atEnd);
    TForm1 &f = *form_;
    FakePlatform &p = *platform_;

    SetFields(entered);
    f.Button3Click(f.Button3);
    QCOMPARE(f.Button3->text(), QStringLiteral("停止倒计时"));
    QVERIFY(f.Timer3->enabled());
    QVERIFY(!f.Edit4->isEnabled() && !f.Edit5->isEnabled() && !f.Edit6->isEnabled());

    // The announcing state, as seen while the end box is open.
    QString captionUnderBox;
    // Each start value differs from what is expected, so the checks below fail if the hook does
    // not run.
    bool timerUnderBox = true;
    bool fieldsEnabledUnderBox = false;
    int beepsUnderBox = 0;
    p.boxes.whileOpen = [&] {
        captionUnderBox = f.Button3->text();
        timerUnderBox = f.Timer3->enabled();
        fieldsEnabledUnderBox =
            f.Edit4->isEnabled() && f.Edit5->isEnabled() && f.Edit6->isEnabled();
        beepsUnderBox = p.beep.beeps;
    };

    int n = 0;
    // The extra tick is a bound: a countdown that does not end stops at ticks + 1 and fails the
    // comparison of n, instead of looping forever.
    while (p.boxes.shown.isEmpty() && n < ticks + 1) {
        f.Timer3Timer(f.Timer3);
        ++n;
        if (n == 1)
            QCOMPARE(Fields(), afterFirstTick);
        if (p.boxes.shown.isEmpty())
            QCOMPARE(p.beep.beeps, 0);
    }
    QCOMPARE(n, ticks);
    QCOMPARE(p.beep.beeps, 1);
    QCOMPARE(p.boxes.shown.size(), 1);
    QCOMPARE(p.boxes.shown[0].text, QStringLiteral("倒计时时间已到!"));
    QCOMPARE(p.boxes.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(p.boxes.shown[0].icon, BoxIcon::Information);
    QCOMPARE(p.boxes.shown[0].buttons, BoxButtons::Ok);
    // While the box is open the timer is off and the fields are usable, but the caption still
    // reads stop; without a click it changes to start only after the box closes.
    QCOMPARE(captionUnderBox, QStringLiteral("停止倒计时"));
    QVERIFY(!timerUnderBox);
    QVERIFY(fieldsEnabledUnderBox);
    QCOMPARE(beepsUnderBox, 1);
    VerifyIdle(atEnd);
}

void CountdownTest::stopAndResume()
{
    TForm1 &f = *form_;
    SetFields({"0", "1", "5"});
    f.Button3Click(f.Button3);
    for (int i = 0; i < 10; ++i)
        f.Timer3Timer(f.Timer3);
    // 65 seconds less 10: five ticks reach 0:1:0, the sixth borrows to 0:0:59 and the tenth leaves
    // 55.
    QCOMPARE(Fields(), QStringList({"0", "0", "55"}));

    f.Button3Click(f.Button3);
    VerifyIdle({"0", "0", "55"});

    // resumes from the fields
    f.Button3Click(f.Button3);
    f.Timer3Timer(f.Timer3);
    QCOMPARE(Fields(), QStringList({"0", "0", "54"}));

    // a value typed while stopped takes effect at the next start
    f.Button3Click(f.Button3);
    f.Edit4->setText(QStringLiteral("2"));
    f.Button3Click(f.Button3);
    f.Timer3Timer(f.Timer3);
    // The edited hours join the 54 seconds left, so 2:0:54 less one tick gives 2:0:53.
    QCOMPARE(Fields(), QStringList({"2", "0", "53"}));
    QCOMPARE(platform_->boxes.shown.size(), 0);
}

void CountdownTest::refusedStart_data()
{
    QTest::addColumn<QStringList>("entered");
    QTest::addColumn<QString>("error"); // empty: the notice box instead

    QTest::newRow("full stop") << QStringList{"1.5", "0", "0"}
                               << "'1.5' is not a valid integer value.";
    QTest::newRow("beyond 32 bits")
        << QStringList{"0", "2147483648", "0"} << "'2147483648' is not a valid integer value.";
    QTest::newRow("negative") << QStringList{"0", "0", "-1"}
                              << "'-1' is not a valid integer value.";
    QTest::newRow("most negative")
        << QStringList{"-2147483648", "0", "0"} << "'-2147483648' is not a valid integer value.";
    // Read as a signed 32-bit number $FFFFFFFF is -1, so it is refused as negative; the message
    // quotes the text as entered.
    QTest::newRow("hex that reads negative")
        << QStringList{"0", "$FFFFFFFF", "0"} << "'$FFFFFFFF' is not a valid integer value.";
    // Minutes and seconds are both bad, but only the minutes are reported.
    QTest::newRow("first failing field named")
        << QStringList{"0", "-5", "abc"} << "'-5' is not a valid integer value.";
    QTest::newRow("text ending in a full stop keeps it")
        << QStringList{"0", "0", "5."} << "'5.' is not a valid integer value.";
    QTest::newRow("empty field") << QStringList{"0", "", "1"} << QString();
}

void CountdownTest::refusedStart()
{
    QFETCH(QStringList, entered);
    QFETCH(QString, error);
    TForm1 &f = *form_;
    FakePlatform &p = *platform_;

    // An empty field cannot arise through the refill; blocked signals let it stand.
    for (QLineEdit *field : {f.Edit4, f.Edit5, f.Edit6})
        field->blockSignals(true);
    SetFields(entered);
    for (QLineEdit *field : {f.Edit4, f.Edit5, f.Edit6})
        field->blockSignals(false);

    f.Button3->click();
    if (error.isEmpty()) {
        QCOMPARE(p.errorBox.shown.size(), 0);
        QCOMPARE(p.boxes.shown.size(), 1);
        QCOMPARE(p.boxes.shown[0].text, QStringLiteral("请您输入完整的时间信息!"));
        QCOMPARE(p.boxes.shown[0].caption, QStringLiteral("提示"));
        QCOMPARE(p.boxes.shown[0].icon, BoxIcon::Information);
    } else {
        QCOMPARE(p.boxes.shown.size(), 0);
        QCOMPARE(p.errorBox.shown.size(), 1);
        QCOMPARE(p.errorBox.shown[0].first, QStringLiteral("Tikmara"));
        QCOMPARE(p.errorBox.shown[0].second, error);
    }
    // A refusal leaves the texts as entered, without the rewriting that a tick does.
    VerifyIdle(entered);

    // nothing counts afterwards; a corrected field starts normally
    QTest::qWait(0);
    QCOMPARE(p.beep.beeps, 0);
    SetFields({"0", "0", "3"});
    f.Button3->click();
    QCOMPARE(f.Button3->text(), QStringLiteral("停止倒计时"));
    f.Timer3Timer(f.Timer3);
    QCOMPARE(Fields(), QStringList({"0", "0", "2"}));
}

void CountdownTest::stopClickWhileEndBoxOpen()
{
    // A window brought back while the end box is open takes input; the stop changes
    // nothing that the finish has not already set.
    TForm1 &f = *form_;
    SetFields({"0", "0", "1"});
    f.Button3Click(f.Button3);
    // Show calls this inside Timer3Timer, so the click re-enters the form before the finish has
    // returned; with the caption still reading stop, it counts as a stop and not as a new start.
    platform_->boxes.whileOpen = [&f] {
        f.Button3->click();
        QCOMPARE(f.Button3->text(), QStringLiteral("开始倒计时"));
    };
    f.Timer3Timer(f.Timer3);
    VerifyIdle({"0", "0", "0"});
    QCOMPARE(platform_->beep.beeps, 1);
}

QTEST_MAIN(CountdownTest)
#include "tst_countdown.moc"
