#include "ApplicationIcon.h"

#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <utility>

namespace {

constexpr std::array kRenderedSizes{16, 24, 32, 48, 64, 72, 96, 128};

QString RenderedFile(int side)
{
    return QStringLiteral(":/icons/%1.png").arg(side);
}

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

using RenderedImages = std::array<QImage, kRenderedSizes.size()>;

RenderedImages DecodeRenderedFiles()
{
    RenderedImages images;
    for (std::size_t i = 0; i < kRenderedSizes.size(); ++i)
        images[i] = QImage(RenderedFile(kRenderedSizes[i]))
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return images;
}

// The rendered sizes, decoded on a worker as soon as the icon exists: creating the
// window hands all of them to the window manager, and the main thread has the form to
// build meanwhile. Each is handed out once, so none stays in memory after the start.
class RenderedPrefetch
{
public:
    // The image of kRenderedSizes[index], or a null image after the first time.
    QImage Take(std::size_t index)
    {
        if (decoding_.valid())
            images_ = decoding_.get();
        return std::exchange(images_[index], QImage());
    }

private:
    std::future<RenderedImages> decoding_ = std::async(std::launch::async, DecodeRenderedFiles);
    RenderedImages images_;
};

QPixmap Render(int side, RenderedPrefetch &prefetch)
{
    const auto exact = std::find(kRenderedSizes.begin(), kRenderedSizes.end(), side);
    if (exact != kRenderedSizes.end()) {
        QImage image = prefetch.Take(std::size_t(exact - kRenderedSizes.begin()));
        return image.isNull() ? QPixmap(RenderedFile(side)) : QPixmap::fromImage(std::move(image));
    }
    QImageReader reader(DrawingFor(side));
    reader.setScaledSize(QSize(side, side));
    const QImage image = reader.read();
    if (!image.isNull())
        return QPixmap::fromImage(image);
    // No SVG plugin: the executable's own icon, drawn from the same pictures,
    if (const QImage own = ExecutableIconImage(side); !own.isNull())
        return QPixmap::fromImage(own);
    // or else the nearest larger rendered size (or the largest), scaled.
    const auto larger = std::find_if(kRenderedSizes.begin(), kRenderedSizes.end(),
                                     [side](int n) { return n >= side; });
    const int from = larger != kRenderedSizes.end() ? *larger : kRenderedSizes.back();
    return QPixmap(RenderedFile(from))
        .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

class ApplicationIconEngine final : public QIconEngine
{
public:
    QIconEngine *clone() const override { return new ApplicationIconEngine(*this); }
    QString key() const override { return QStringLiteral("TikmaraApplicationIcon"); }
    bool isNull() override { return false; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int n : kRenderedSizes)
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
        return scaledPixmap(size, mode, state, 1.0);
    }

    // size is in device pixels.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        const QString key = QStringLiteral("tikmara-icon-%1-%2-%3").arg(side).arg(mode).arg(state);
        QPixmap pm;
        if (QPixmapCache::find(key, &pm))
            return pm;
        pm = Render(side, *prefetch_);
        // The disabled and selected looks as Qt draws them for any pixmap icon.
        if (mode != QIcon::Normal)
            pm = QIcon(pm).pixmap(pm.size(), 1.0, mode, state);
        QPixmapCache::insert(key, pm);
        return pm;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * dpr, mode, state, dpr));
    }

private:
    std::shared_ptr<RenderedPrefetch> prefetch_ = std::make_shared<RenderedPrefetch>();
};

} // namespace

QIcon ApplicationIcon()
{
    return QIcon(new ApplicationIconEngine);
}
