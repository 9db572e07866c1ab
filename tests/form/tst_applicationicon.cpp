#include "platform/ApplicationIcon.h"

#include <QImageReader>
#include <QPainter>
#include <QTest>

// Which picture the application icon gives for each size the device asks for: the
// rendered file where there is one for exactly that many pixels, else the drawing.
class ApplicationIconTest : public QObject
{
    Q_OBJECT

private slots:
    void offersRenderedSizes();
    void pixmaps_data();
    void pixmaps();
    void paintsAtDevicePixels();
    void disabledLook();
};

static QImage Normalized(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The rendered PNG of that size, as installed into the icon theme.
static QImage Rendered(int side)
{
    return Normalized(QImage(QStringLiteral(":/rendered/%1.png").arg(side)));
}

static QImage Drawing(const QString &file, int side)
{
    QImageReader reader(QStringLiteral(":/icons/") + file);
    reader.setScaledSize(QSize(side, side));
    return Normalized(reader.read());
}

static bool HasSvg()
{
    return QImageReader::supportedImageFormats().contains("svg");
}

// Without Qt's SVG plugin: the nearest larger rendered size (or the largest), scaled.
static QImage Fallback(int side)
{
    const int from = side <= 16   ? 16
                     : side <= 24 ? 24
                     : side <= 32 ? 32
                     : side <= 48 ? 48
                     : side <= 64 ? 64
                     : side <= 72 ? 72
                     : side <= 96 ? 96
                                  : 128;
    return Normalized(
        Rendered(from).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void ApplicationIconTest::offersRenderedSizes()
{
    // The start's sizes, then every size, also for a copy taken before.
    const QIcon early = ApplicationIcon();
    const QList<QSize> atStart{{16, 16}, {24, 24}, {32, 32}, {48, 48}};
    QCOMPARE(early.availableSizes(), atStart);
    OfferEveryIconSize();
    const QList<QSize> every{{16, 16}, {24, 24}, {32, 32}, {48, 48},
                             {64, 64}, {72, 72}, {96, 96}, {128, 128}};
    QCOMPARE(early.availableSizes(), every);
    QCOMPARE(ApplicationIcon().availableSizes(), every);
}

void ApplicationIconTest::pixmaps_data()
{
    QTest::addColumn<int>("logical");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("drawing"); // empty: the rendered file of that size

    // Each rendered size, exactly as its PNG.
    for (const int side : {16, 24, 32, 48, 64, 72, 96, 128})
        QTest::addRow("%d at 1", side) << side << 1.0 << side << "";
    QTest::newRow("16 at 2") << 16 << 2.0 << 32 << "";
    QTest::newRow("24 at 2") << 24 << 2.0 << 48 << "";
    QTest::newRow("64 at 2") << 64 << 2.0 << 128 << "";
    QTest::newRow("128 at 2") << 128 << 2.0 << 256 << "tikmara.svg";
    QTest::newRow("24 at 1.5") << 24 << 1.5 << 36 << "tikmara.svg";
    QTest::newRow("96 at 1.25") << 96 << 1.25 << 120 << "tikmara.svg";
    QTest::newRow("256 at 1") << 256 << 1.0 << 256 << "tikmara.svg";
    QTest::newRow("20 at 1") << 20 << 1.0 << 20 << "tikmara-24.svg";
    QTest::newRow("12 at 1") << 12 << 1.0 << 12 << "tikmara-16.svg";
}

void ApplicationIconTest::pixmaps()
{
    QFETCH(int, logical);
    QFETCH(qreal, scale);
    QFETCH(int, device);
    QFETCH(QString, drawing);
    const QPixmap pm = ApplicationIcon().pixmap(QSize(logical, logical), scale);
    QCOMPARE(pm.size(), QSize(device, device));
    QCOMPARE(pm.devicePixelRatio(), scale);
    const QImage expected = drawing.isEmpty() ? Rendered(device)
                            : HasSvg()        ? Drawing(drawing, device)
                                              : Fallback(device);
    QVERIFY(!expected.isNull());
    QVERIFY(Normalized(pm.toImage()) == expected);
}

// How a tray icon or a button draws it: into a rectangle in logical pixels.
void ApplicationIconTest::paintsAtDevicePixels()
{
    QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2.0);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        ApplicationIcon().paint(&painter, QRect(0, 0, 16, 16));
    }
    canvas.setDevicePixelRatio(1.0);
    QVERIFY(canvas == Rendered(32));
}

void ApplicationIconTest::disabledLook()
{
    const QIcon icon = ApplicationIcon();
    const QImage disabled = icon.pixmap(QSize(32, 32), 1.0, QIcon::Disabled).toImage();
    QCOMPARE(disabled.size(), QSize(32, 32));
    QVERIFY(Normalized(disabled) != Rendered(32));
}

QTEST_MAIN(ApplicationIconTest)
#include "tst_applicationicon.moc"
