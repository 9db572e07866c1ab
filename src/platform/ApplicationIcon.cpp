#include "ApplicationIcon.h"

#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QResource>

#include <algorithm>
#include <array>

namespace {

constexpr std::array kRenderedSizes{16, 24, 32, 48, 64, 72, 96, 128};

// The sizes offered during the start, and whether the start is over.
constexpr int kLargestStartSize = 48;
bool everySizeOffered = false;

// The drawing for a size, as resources/icons/render-icons.sh chooses it: the full one
// blurs its hour marks below 32 px, where simplified drawings take over.
QString DrawingFor(int side)
{
    if (side < 20)
        return QStringLiteral(":/icons/tikmara-16.svg");
    if (side < 32)
        return QStringLiteral(":/icons/tikmara-24.svg");
    return QStringLiteral(":/icons/tikmara.svg");
}

// A rendered size as its pixels: RGBA bytes row by row, decoded from the PNG of that
// size when the icon was rendered. Creating the window hands the offered rendered
// sizes to the window manager; decoding PNGs there was most of the icon's cost, over a
// third of it Qt asking every image plugin whether it could read each file.
QImage RenderedImage(int side, QImage::Format format)
{
    const QResource resource(QStringLiteral(":/icons/%1.rgba").arg(side));
    const QByteArray pixels = resource.uncompressedData();
    if (pixels.size() != qsizetype(side) * side * 4)
        return {};
    const QImage image(reinterpret_cast<const uchar *>(pixels.constData()), side, side, side * 4,
                       QImage::Format_RGBA8888);
    // Converted or copied: the bytes go with the resource's data.
    return format == QImage::Format_RGBA8888 ? image.copy() : image.convertToFormat(format);
}

QImage RenderedImage(int side)
{
    return RenderedImage(side, QImage::Format_ARGB32_Premultiplied);
}

QPixmap Render(int side, ExecutableIcon executableIcon)
{
    const auto larger = std::find_if(kRenderedSizes.begin(), kRenderedSizes.end(),
                                     [side](int n) { return n >= side; });
    if (larger != kRenderedSizes.end() && *larger == side) {
        if (const QImage image = RenderedImage(side); !image.isNull())
            return QPixmap::fromImage(image);
    }
    QImageReader reader(DrawingFor(side));
    reader.setScaledSize(QSize(side, side));
    const QImage image = reader.read();
    if (!image.isNull())
        return QPixmap::fromImage(image);
    // No SVG plugin: the executable's own icon, drawn from the same pictures,
    if (const QImage own = executableIcon ? executableIcon(side) : QImage(); !own.isNull())
        return QPixmap::fromImage(own);
    // or else the nearest larger rendered size (or the largest), scaled.
    const int from = larger != kRenderedSizes.end() ? *larger : kRenderedSizes.back();
    return QPixmap::fromImage(RenderedImage(from))
        .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

class ApplicationIconEngine final : public QIconEngine
{
public:
    explicit ApplicationIconEngine(ExecutableIcon executableIcon) : executableIcon_(executableIcon)
    {}
    QIconEngine *clone() const override { return new ApplicationIconEngine(*this); }
    QString key() const override { return QStringLiteral("TikmaraApplicationIcon"); }
    bool isNull() override { return false; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int n : kRenderedSizes)
            if (everySizeOffered || n <= kLargestStartSize)
                sizes << QSize(n, n);
        return sizes;
    }

    // Scalable, square.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return DevicePixmap(std::min(size.width(), size.height()), mode, state);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // Qt 6.8 passes the size in logical pixels here, Qt 6.4 already in device pixels.
        const int side = std::min(size.width(), size.height());
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        return DevicePixmap(qRound(side * scale), mode, state);
#else
        Q_UNUSED(scale);
        return DevicePixmap(side, mode, state);
#endif
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device()->devicePixelRatio();
        const QSize device = rect.size() * dpr;
        painter->drawPixmap(rect,
                            DevicePixmap(std::min(device.width(), device.height()), mode, state));
    }

private:
    QPixmap DevicePixmap(int side, QIcon::Mode mode, QIcon::State state) const
    {
        if (side <= 0)
            return {};
        const QString key = QStringLiteral("tikmara-icon-%1-%2-%3").arg(side).arg(mode).arg(state);
        QPixmap pm;
        if (QPixmapCache::find(key, &pm))
            return pm;
        pm = Render(side, executableIcon_);
        // The disabled and selected looks as Qt draws them for any pixmap icon.
        if (mode != QIcon::Normal)
            pm = QIcon(pm).pixmap(pm.size(), 1.0, mode, state);
        QPixmapCache::insert(key, pm);
        return pm;
    }

    ExecutableIcon executableIcon_;
};

} // namespace

QIcon ApplicationIcon(ExecutableIcon executableIcon)
{
    return QIcon(new ApplicationIconEngine(executableIcon));
}

void OfferEveryIconSize()
{
    everySizeOffered = true;
}

QImage ApplicationIconPixels(int side)
{
    if (std::find(kRenderedSizes.begin(), kRenderedSizes.end(), side) == kRenderedSizes.end())
        return {};
    return RenderedImage(side, QImage::Format_RGBA8888);
}
