#include "vcl/FormLook.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

QColor Blend(const QColor &from, const QColor &to, double t)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// The one of `candidates` that stands out most against the background.
QColor MostContrasting(std::initializer_list<QColor> candidates, const QColor &background)
{
    QColor best = *candidates.begin();
    for (const QColor &c : candidates)
        if (ContrastRatio(c, background) > ContrastRatio(best, background))
            best = c;
    return best;
}

// What disabled output must reach: the WCAG's minimum for text; and for the outline of
// an edit field, its minimum for the parts of a control.
constexpr double TextContrast = 4.5;
constexpr double OutlineContrast = 3.0;

// The caption's gap in the frame's top line, either side of the text.
constexpr int CaptionGap = 2;
// Where the caption starts, from the box's left edge.
constexpr int CaptionIndent = 8;

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReachContrast(const QColor &from, const QColor &towards, const QColor &background,
                     double ratio)
{
    constexpr int Steps = 16;
    for (int i = 0; i <= Steps; ++i) {
        const QColor c = Blend(from, towards, double(i) / Steps);
        if (ContrastRatio(c, background) >= ratio)
            return c;
    }
    return towards.toRgb();
}

// The application's style with two things drawn the program's way:
// - a group box's caption stands in a gap of the frame's top line, which runs through
//   the caption's middle, so the controls below the caption are inside the frame (most
//   styles put the caption above the frame, whose top then lies where the controls are);
//   the frame is the classic etched line in the palette's shades;
// - an edit field's panel has a frame even where the style leaves it out (Breeze does
//   for fields too low for its own frame). Whether the style drew one is looked at in
//   what it draws, so this holds for any style.
// The rest is the application's style, an instance of its own made by name.
class FramedControlsStyle final : public QProxyStyle
{
public:
    explicit FramedControlsStyle(QStyle *base) : QProxyStyle(base) {}

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override
    {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox))
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect caption = CaptionRect(*box);
        const QRect &r = box->rect;
        switch (sub) {
        case SC_GroupBoxLabel:
            return visualRect(box->direction, r, caption);
        case SC_GroupBoxFrame:
            return QRect(r.left(), r.top() + box->fontMetrics.height() / 2, r.width(),
                         r.height() - box->fontMetrics.height() / 2);
        case SC_GroupBoxContents:
            return QRect(r.left() + 2, caption.bottom() + 1, r.width() - 4,
                         r.bottom() - caption.bottom() - 2);
        default:
            return QProxyStyle::subControlRect(control, option, sub, widget);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override
    {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (control != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect caption = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
        if (box->subControls & SC_GroupBoxFrame) {
            // An etched line in the palette's own shades. Drawn here, not by the style:
            // styles place their group-box frame by their own caption metrics (Fusion
            // moves it down by the caption's height again) and some fill it.
            painter->save();
            if (!box->text.isEmpty()) {
                QRegion outside(box->rect);
                outside -= caption.adjusted(-CaptionGap, 0, CaptionGap, 0);
                painter->setClipRegion(outside, Qt::IntersectClip);
            }
            const QRect frame = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
            qDrawShadeRect(painter, frame, box->palette, true, 1, 0);
            painter->restore();
        }
        if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty()) {
            int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
            if (!styleHint(SH_UnderlineShortcut, box, widget))
                flags |= Qt::TextHideMnemonic;
            drawItemText(painter, caption, flags, box->palette, box->state & State_Enabled,
                         box->text, QPalette::WindowText);
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const auto *panel = qstyleoption_cast<const QStyleOptionFrame *>(option);
        if (element != PE_PanelLineEdit || !panel || panel->lineWidth <= 0 ||
            DrawsFrame(*panel, widget))
            return;
        // A one-pixel outline that stands out from the window as a control's edge must.
        const QPalette &pal = panel->palette;
        const QColor window = pal.color(QPalette::Window);
        const QColor outline =
            panel->state & State_HasFocus
                ? pal.color(QPalette::Highlight)
                : ReachContrast(pal.color(QPalette::Mid), pal.color(QPalette::WindowText), window,
                                OutlineContrast);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(outline, 0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(panel->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

private:
    QRect CaptionRect(const QStyleOptionGroupBox &box) const
    {
        const int width = box.fontMetrics.size(Qt::TextShowMnemonic, box.text).width();
        return QRect(box.rect.left() + CaptionIndent, box.rect.top(),
                     std::min(width, std::max(0, box.rect.width() - 2 * CaptionIndent)),
                     box.fontMetrics.height());
    }

    // Whether the style's own panel for a field like this one shows an edge: drawn once
    // per size, state and palette on the window's colour, its border compared with its
    // inside.
    bool DrawsFrame(const QStyleOptionFrame &panel, const QWidget *widget) const
    {
        const QSize size = panel.rect.size();
        if (size.width() < 6 || size.height() < 6)
            return true;
        const State relevant = panel.state & (State_Enabled | State_HasFocus | State_ReadOnly |
                                              State_MouseOver | State_Sunken);
        const QString key = QStringLiteral("%1x%2/%3/%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(relevant))
                                .arg(panel.palette.cacheKey());
        if (const auto known = drawsFrame_.constFind(key); known != drawsFrame_.cend())
            return *known;

        QImage probe(size, QImage::Format_RGB32);
        probe.fill(panel.palette.color(QPalette::Window));
        {
            QPainter p(&probe);
            QStyleOptionFrame at(panel);
            at.rect = QRect(QPoint(0, 0), size);
            QProxyStyle::drawPrimitive(PE_PanelLineEdit, &at, &p, widget);
        }
        const QRgb inside = probe.pixel(size.width() / 2, size.height() / 2);
        const auto differs = [inside](QRgb c) {
            return std::abs(qRed(c) - qRed(inside)) + std::abs(qGreen(c) - qGreen(inside)) +
                       std::abs(qBlue(c) - qBlue(inside)) >
                   24;
        };
        // An edge on each side, in the outer two pixels.
        const int w = size.width();
        const int h = size.height();
        const auto edge = [&](int x0, int y0, int dx, int dy) {
            return differs(probe.pixel(x0, y0)) || differs(probe.pixel(x0 + dx, y0 + dy));
        };
        const bool framed = edge(0, h / 2, 1, 0) && edge(w - 1, h / 2, -1, 0) &&
                            edge(w / 2, 0, 0, 1) && edge(w / 2, h - 1, 0, -1);
        if (drawsFrame_.size() > 64)
            drawsFrame_.clear();
        drawsFrame_.insert(key, framed);
        return framed;
    }

    mutable QHash<QString, bool> drawsFrame_;
};

QStyle *NewFramedControlsStyle(QStyle *base)
{
    return new FramedControlsStyle(base);
}

FormLook::FormLook(QWidget &form) : QObject(&form), form_(form)
{
    ApplyColours();
    form.installEventFilter(this);
}

FormLook::~FormLook()
{
    // The form's controls go after this, still drawing with the style until then.
    if (style_)
        style_->deleteLater();
}

void FormLook::TakeControls()
{
    for (QGroupBox *box : form_.findChildren<QGroupBox *>())
        styled_.append(box);
    for (QLineEdit *edit : form_.findChildren<QLineEdit *>())
        styled_.append(edit);
    ApplyStyle();
}

void FormLook::KeepReadableWhenDisabled(QLineEdit &edit)
{
    readable_.append(&edit);
    ApplyColours();
}

bool FormLook::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &form_ || applying_)
        return false;
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        Apply();
        break;
    case QEvent::ApplicationPaletteChange:
        // The form takes the new palette only after this event; a palette that differs
        // for the form then also brings a PaletteChange, and this catches the rest.
        if (!pending_) {
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                Apply();
            });
        }
        break;
    default:
        break;
    }
    return false;
}

void FormLook::Apply()
{
    ApplyStyle();
    ApplyColours();
}

void FormLook::ApplyStyle()
{
    if (styled_.isEmpty())
        return;
    // An instance of the application's style of its own, as the base of ours: a style
    // named by a plug-in or the platform theme (Fusion, Breeze, the Windows styles).
    const QString name = QApplication::style()->name();
    if (style_ && style_->baseStyle()->name() == name)
        return;
    QStyle *base = QStyleFactory::create(name);
    // Owned by the application: at the end the form's controls, which use it to the last,
    // go first (see ~FormLook).
    FramedControlsStyle *next = base ? new FramedControlsStyle(base) : nullptr;
    if (next)
        next->setParent(qApp);
    const QScopedValueRollback<bool> guard(applying_, true);
    for (const QPointer<QWidget> &w : std::as_const(styled_))
        if (w)
            w->setStyle(next);
    if (style_)
        style_->deleteLater();
    style_ = next;
}

void FormLook::ApplyColours()
{
    const QScopedValueRollback<bool> guard(applying_, true);
    // The button-face colour of the palette that the form inherits now; only the window
    // colour is the form's own, so everything else keeps following the desktop.
    QPalette own = form_.palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setColor(group, QPalette::Window, own.color(group, QPalette::Button));
    if (own != form_.palette() || own.resolveMask() != form_.palette().resolveMask())
        form_.setPalette(own);

    for (const QPointer<QLineEdit> &edit : std::as_const(readable_)) {
        if (!edit)
            continue;
        // Greyer than enabled text, as disabled text is, but no further than readable:
        // from the disabled text colour towards the enabled one. From the form's palette:
        // at a change the form hears of it before its controls.
        const QPalette &around = own;
        const QColor background = around.color(QPalette::Disabled, QPalette::Base);
        const QColor text = around.color(QPalette::Active, QPalette::Text);
        const QColor towards = ContrastRatio(text, background) >= TextContrast
                                   ? text
                                   : MostContrasting({text, around.color(QPalette::WindowText),
                                                      QColor(Qt::black), QColor(Qt::white)},
                                                     background);
        QPalette readable;
        readable.setColor(QPalette::Disabled, QPalette::Text,
                          ReachContrast(around.color(QPalette::Disabled, QPalette::Text), towards,
                                        background, TextContrast));
        if (readable.color(QPalette::Disabled, QPalette::Text) !=
            edit->palette().color(QPalette::Disabled, QPalette::Text))
            edit->setPalette(readable);
    }
}
