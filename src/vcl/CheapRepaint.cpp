#include "vcl/CheapRepaint.h"

#include <QEvent>
#include <QImage>
#include <QLabel>

#include <optional>

namespace {

// The colour that shows through where a widget paints no background of its own: that of
// the nearest ancestor that paints one (a window always does). None for a gradient or
// texture.
std::optional<QColor> Backdrop(const QWidget &widget)
{
    for (const QWidget *w = &widget; w; w = w->parentWidget()) {
        if (w->isWindow() || w->autoFillBackground()) {
            const QBrush brush = w->palette().brush(w->backgroundRole());
            if (brush.style() != Qt::SolidPattern)
                return std::nullopt;
            return brush.color();
        }
    }
    return std::nullopt;
}

// What the parent alone (its background, frame, title; none of its children) shows
// under the label, if that is a single colour.
std::optional<QColor> ColourBehind(const QLabel &label)
{
    const QWidget *parent = label.parentWidget();
    if (!parent || label.size().isEmpty())
        return std::nullopt;
    const auto backdrop = Backdrop(*parent);
    if (!backdrop)
        return std::nullopt;
    QImage behind(label.size(), QImage::Format_RGB32);
    behind.fill(*backdrop);
    const_cast<QWidget *>(parent)->render(&behind, QPoint(), QRegion(label.geometry()),
                                          QWidget::DrawWindowBackground);
    const QRgb first = behind.pixel(0, 0);
    for (int y = 0; y < behind.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(behind.constScanLine(y));
        for (int x = 0; x < behind.width(); ++x) {
            if (line[x] != first)
                return std::nullopt;
        }
    }
    return QColor(first);
}

void MatchBackground(QLabel &label)
{
    const auto colour = ColourBehind(label);
    if (!colour) {
        label.setAutoFillBackground(false);
        return;
    }
    // A palette with only this role set, so the others still come from the parent.
    QPalette palette;
    palette.setColor(label.backgroundRole(), *colour);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
}

// Matches the background again when the parent's look changes.
class BackgroundFollower : public QObject
{
public:
    explicit BackgroundFollower(QLabel &label) : QObject(&label), label_(label)
    {
        label.parentWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            MatchBackground(label_);
        return false;
    }

private:
    QLabel &label_;
};

} // namespace

void MakeRepaintCheap(QLabel &label)
{
    QFont font;
    font.setStyleStrategy(QFont::PreferNoShaping);
    label.setFont(font);

    if (!label.parentWidget())
        return;
    MatchBackground(label);
    new BackgroundFollower(label);
}
