/*
 * Compares pictures of a label taken before and after MakeRepaintCheap, pixel for pixel, over
 * plain, framed and gradient backgrounds. It then checks that palette and font changes made on the
 * window still reach the treated label. Most tests use Scene, a small window that is grabbed
 * without being shown, so they need no real screen contents. The last test runs the real form on
 * fake services and makes its own reference by switching the labels' fill off again.
 */
#include "FakePlatform.h"
#include "Unit1.h"
#include "vcl/CheapRepaint.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLinearGradient>
#include <QStyleFactory>
#include <QTest>

#include <memory>

// Cheaper repaints of the ticking labels must not change a pixel, and the label keeps
// following its parent's look.
class CheapRepaintTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lookUnchanged_data();
    void lookUnchanged();
    void followsPaletteChange();
    void fontStillInherited();
    void formPanelLabelsOpaqueAndUnchanged();
};

namespace {

// A window with a label at `at` inside a parent of the given kind.
struct Scene
{
    // Owns the other two: parent and label are children of it, or parent is the window itself, so
    // nothing is deleted by hand.
    QWidget window;
    QWidget *parent = nullptr;
    QLabel *label = nullptr;

    Scene(const QString &kind, const QRect &at)
    {
        window.setFixedSize(240, 90);
        if (kind == QLatin1String("window")) {
            parent = &window;
        } else if (kind == QLatin1String("group box")) {
            parent = new QGroupBox(QStringLiteral("系统信息"), &window);
            parent->setGeometry(8, 8, 220, 70);
        } else { // a parent painting a gradient
            parent = new QWidget(&window);
            parent->setGeometry(8, 8, 220, 70);
            // Runs over the parent's full 220 pixels, so the colour under a label changes from
            // column to column and no single fill could match it.
            QLinearGradient gradient(0, 0, 220, 0);
            gradient.setColorAt(0, Qt::white);
            gradient.setColorAt(1, Qt::darkBlue);
            QPalette palette;
            palette.setBrush(QPalette::Window, gradient);
            parent->setPalette(palette);
            parent->setAutoFillBackground(true);
        }
        label = new QLabel(QStringLiteral("  当前系统时间: 2026/12/20  20:05:09    "), parent);
        label->setGeometry(at);
    }

    QImage Picture() { return window.grab().toImage(); }
};

} // namespace

void CheapRepaintTest::initTestCase()
{
    // Pins one style, because where a group box draws its frame, and so which rows can be opaque,
    // depends on the style. QApplication takes ownership of it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void CheapRepaintTest::lookUnchanged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("at");
    QTest::addColumn<bool>("opaque");

    QTest::newRow("on the window") << "window" << QRect(10, 30, 200, 13) << true;
    QTest::newRow("inside a group box") << "group box" << QRect(8, 24, 200, 13) << true;
    // over the frame line the parent shows two colours: left see-through
    QTest::newRow("across a group box's frame") << "group box" << QRect(150, 24, 80, 13) << false;
    QTest::newRow("on a gradient") << "gradient" << QRect(8, 24, 200, 13) << false;
}

void CheapRepaintTest::lookUnchanged()
{
    QFETCH(QString, kind);
    QFETCH(QRect, at);
    QFETCH(bool, opaque);

    Scene scene(kind, at);
    // Must be taken before the call below, as the same label is changed in place.
    const QImage before = scene.Picture();
    MakeRepaintCheap(*scene.label);
    // Without this check, a MakeRepaintCheap that did nothing would pass the picture comparison.
    QCOMPARE(scene.label->autoFillBackground(), opaque);
    QCOMPARE(scene.Picture(), before);
}

void CheapRepaintTest::followsPaletteChange()
{
    Scene cheap(QStringLiteral("group box"), QRect(8, 24, 200, 13));
    MakeRepaintCheap(*cheap.label);
    Scene plain(QStringLiteral("group box"), QRect(8, 24, 200, 13));
    // The cheap label's font carries a style strategy of its own (see fontStillInherited), so the
    // plain one takes it over and the two scenes differ only in how the background is painted.
    plain.label->setFont(cheap.label->font());

    QPalette palette = cheap.window.palette();
    palette.setColor(QPalette::Window, QColor(0x30, 0x60, 0x90));
    palette.setColor(QPalette::WindowText, Qt::white);
    // Set on the windows, not the labels: the new colours must come down through the group box,
    // and the cheap label must fill with the new one to match the plain scene.
    cheap.window.setPalette(palette);
    plain.window.setPalette(palette);
    QVERIFY(cheap.label->autoFillBackground());
    QCOMPARE(cheap.Picture(), plain.Picture());
}

void CheapRepaintTest::fontStillInherited()
{
    // Fonts are inherited attribute by attribute: the size and family set on the window must
    // arrive although the label has set a strategy itself, and that strategy must survive.
    Scene scene(QStringLiteral("group box"), QRect(8, 24, 200, 13));
    MakeRepaintCheap(*scene.label);
    QFont bigger = scene.window.font();
    bigger.setPixelSize(17);
    bigger.setFamilies({QStringLiteral("Noto Sans CJK SC")});
    scene.window.setFont(bigger);
    QCOMPARE(scene.label->font().pixelSize(), 17);
    QCOMPARE(scene.label->font().families(), bigger.families());
    QVERIFY(scene.label->font().styleStrategy() & QFont::PreferNoShaping);
}

void CheapRepaintTest::formPanelLabelsOpaqueAndUnchanged()
{
    // Declared before the form, so the form is destroyed first and the pointers in services stay
    // valid for as long as it lives.
    FakePlatform fake;
    Platform services = fake.Services();
    TForm1 form(services);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QLabel *label : {form.Label1, form.Label2})
        QVERIFY2(label->autoFillBackground(), qPrintable(label->objectName()));
    // The labels' own places, where alone a filled background can show: elsewhere, the
    // themed frames of Qt 6.8's windowsvista style (the Windows form tests, under wine)
    // come out a shade different from one picture to the next.
    const auto places = [&](const QImage &picture) {
        QList<QImage> parts;
        // A label's position is relative to its group box, while the picture is in form
        // coordinates, hence mapTo.
        for (QLabel *label : {form.Label1, form.Label2})
            parts << picture.copy(QRect(label->mapTo(&form, QPoint()), label->size()));
        return parts;
    };
    const QList<QImage> cheap = places(form.grab().toImage());
    // The same form without the fill is the reference, which keeps everything but the background
    // painting equal. The cheap pictures have to be taken before this.
    for (QLabel *label : {form.Label1, form.Label2})
        label->setAutoFillBackground(false);
    QCOMPARE(cheap, places(form.grab().toImage()));
}

QTEST_MAIN(CheapRepaintTest)
#include "tst_cheaprepaint.moc"
