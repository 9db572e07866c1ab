#include "FakePlatform.h"
#include "Unit1.h"
#include "platform/WindowPlacement.h"

#include <QLabel>
#include <QTest>

Q_DECLARE_METATYPE(FrameExtents)

// Where the client goes so that its frame is centred, and when the form asks for it.
class WindowPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void centredClientRect_data();
    void centredClientRect();
    void frameAnticipatedBeforeTheComponents();
};

void WindowPlacementTest::centredClientRect_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<FrameExtents>("frame");
    QTest::addColumn<QPoint>("client");

    const FrameExtents openbox{1, 1, 20, 1};
    QTest::newRow("frame centred, not the client")
        << QRect(0, 0, 1280, 800) << openbox << QPoint(423 + 1, 237 + 20);
    QTest::newRow("no frame") << QRect(0, 0, 1280, 800) << FrameExtents{} << QPoint(424, 247);
    QTest::newRow("area below a top panel")
        << QRect(0, 24, 1280, 776) << openbox << QPoint(424, 24 + 225 + 20);
    QTest::newRow("frame larger than the area keeps its title bar inside")
        << QRect(0, 0, 400, 200) << openbox << QPoint(1, 20);
}

void WindowPlacementTest::centredClientRect()
{
    QFETCH(QRect, area);
    QFETCH(FrameExtents, frame);
    QFETCH(QPoint, client);
    const QSize size(432, 305);
    QCOMPARE(CentredClientRect(area, size, frame), QRect(client, size));
}

// The window manager works out the frame while the components are built, for a native
// window that stays the one it was asked for: a later change of the flags would create
// another and lose the answer. Showing is left to the start.
void WindowPlacementTest::frameAnticipatedBeforeTheComponents()
{
    FakePlatform fake;
    Qt::WindowFlags flagsThen;
    qsizetype labelsThen = -1;
    fake.placement.onAnticipate = [&](QWidget &window) {
        flagsThen = window.windowFlags();
        labelsThen = window.findChildren<QLabel *>().size();
    };
    Platform services = fake.Services();
    TForm1 form(services);

    QCOMPARE(fake.placement.anticipated, QList<QWidget *>{&form});
    QCOMPARE(labelsThen, 0);
    QVERIFY(!form.findChildren<QLabel *>().isEmpty());
    QCOMPARE(flagsThen, form.windowFlags());
    QVERIFY(fake.placement.shown.isEmpty());
    QVERIFY(!form.isVisible());
}

QTEST_MAIN(WindowPlacementTest)
#include "tst_windowplacement.moc"
