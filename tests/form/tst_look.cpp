#include "FakePlatform.h"
#include "Unit1.h"
#include "vcl/FormLook.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>

// The form's look against the desktop's: palettes and styles that change while it runs,
// the disabled stopwatch fields, the group boxes' frames and the edit fields' frames.
class LookTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void contrastFormula();
    void followsPaletteBothWays();
    void followsStyleBothWays();
    void disabledFieldsReadable_data();
    void disabledFieldsReadable();
    void groupBoxFrameThroughCaption();
    void editFieldFramedWhereStyleDrawsNone();

private:
    FakePlatform fake_;
    Platform services_;
    TForm1 *form_ = nullptr;
    QPalette desktop_;
};

namespace {

// A dark desktop palette with disabled text as dim as dark themes make it.
QPalette DarkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53), text(238, 238, 236), base(45, 45, 45);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Button, QColor(60, 60, 60));
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Base, base);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 110));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 110));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(100, 100, 100));
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

// The largest contrast of any pixel in the area against the background colour: what the
// text's strongest strokes reach.
double StrongestContrast(const QImage &image, const QRect &area, const QColor &background)
{
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, ContrastRatio(image.pixelColor(x, y), background));
    return best;
}

QImage Picture(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Draws an edit field's panel as a plain fill, as Breeze does for fields too low for its
// own frame.
class FramelessEditsStyle final : public QProxyStyle
{
public:
    FramelessEditsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion"))) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelLineEdit) {
            painter->fillRect(option->rect, option->palette.base());
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

void LookTest::initTestCase()
{
    QApplication::setStyle(QStringLiteral("fusion"));
    desktop_ = QApplication::palette();
}

void LookTest::init()
{
    QApplication::setPalette(desktop_);
    services_ = fake_.Services();
    form_ = new TForm1(services_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_));
}

void LookTest::cleanup()
{
    delete form_;
    form_ = nullptr;
    QApplication::setStyle(QStringLiteral("fusion"));
    QApplication::setPalette(desktop_);
}

void LookTest::contrastFormula()
{
    QCOMPARE(ContrastRatio(Qt::black, Qt::white), 21.0);
    QCOMPARE(ContrastRatio(Qt::white, Qt::white), 1.0);
    // The WCAG's own example of the smallest grey for text on white: #767676, 4.54:1.
    QVERIFY(qAbs(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) - 4.54) < 0.01);
    const QColor reached =
        ReachContrast(QColor(190, 190, 190), Qt::black, QColor(239, 239, 239), 4.5);
    QVERIFY(ContrastRatio(reached, QColor(239, 239, 239)) >= 4.5);
    QVERIFY(reached.red() > 80); // still grey, not black
}

void LookTest::followsPaletteBothWays()
{
    // A day/night switch and back, twice: the background is the current palette's button
    // face, and the labels, captions and menu bar stand out from it.
    const QPalette light = desktop_;
    const QPalette dark = DarkPalette();
    for (const QPalette *p : {&dark, &light, &dark, &light}) {
        QApplication::setPalette(*p);
        QCoreApplication::processEvents();
        const QColor face = p->color(QPalette::Button);
        const QImage picture = Picture(*form_);
        const int bar = form_->menuBar()->height();
        const auto inForm = [this](QWidget *w) {
            return QRect(w->mapTo(form_, QPoint()), w->size());
        };
        QGroupBox *box = form_->GroupBox1;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect caption = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, box);
        const struct
        {
            const char *what;
            QRect area;
        } pairs[] = {
            {"Label4", inForm(form_->Label4)},
            {"Label7", inForm(form_->Label7)},
            {"Label8", inForm(form_->Label8)},
            {"Label1", inForm(form_->Label1)},
            {"GroupBox1's caption", caption.translated(box->mapTo(form_, QPoint()))},
            {"menu bar", QRect(0, 0, 120, bar)},
        };
        // Against what is drawn behind them: the window's and the menu bar's background.
        const QColor window = picture.pixelColor(3, bar + 3);
        const QColor menuBar = picture.pixelColor(form_->width() - 3, bar / 2);
        // windowsvista paints the menu bar from the native theme, light whatever the
        // palette: a palette switched by hand says nothing about it.
        const bool nativeMenuBar = QApplication::style()->name().compare(
                                       QLatin1String("windowsvista"), Qt::CaseInsensitive) == 0;
        for (const auto &pair : pairs) {
            if (nativeMenuBar && pair.area.top() == 0)
                continue;
            const QColor behind = pair.area.top() == 0 ? menuBar : window;
            const double contrast = StrongestContrast(picture, pair.area, behind);
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 at %2:1 on %3")
                                                     .arg(QLatin1String(pair.what))
                                                     .arg(contrast, 0, 'f', 2)
                                                     .arg(behind.name())));
        }
        QCOMPARE(form_->palette().color(QPalette::Window), face);
        QCOMPARE(window, face);
    }
}

void LookTest::followsStyleBothWays()
{
    for (const QString &name : {QStringLiteral("windows"), QStringLiteral("fusion")}) {
        QApplication::setStyle(name);
        QCoreApplication::processEvents();
        for (QWidget *w :
             {static_cast<QWidget *>(form_->GroupBox3), static_cast<QWidget *>(form_->Edit4)}) {
            auto *proxy = qobject_cast<QProxyStyle *>(w->style());
            QVERIFY2(proxy, qPrintable(w->objectName()));
            QCOMPARE(proxy->baseStyle()->name(), QApplication::style()->name());
        }
        QCOMPARE(form_->palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Button));
    }
}

void LookTest::disabledFieldsReadable_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light (Fusion)") << desktop_;
    QTest::newRow("dark") << DarkPalette();
}

void LookTest::disabledFieldsReadable()
{
    QFETCH(QPalette, palette);
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
    const QColor background = palette.color(QPalette::Disabled, QPalette::Base);
    qInfo("desktop's disabled text: %.2f:1",
          ContrastRatio(palette.color(QPalette::Disabled, QPalette::Text), background));
    for (QLineEdit *e : {form_->Edit1, form_->Edit2, form_->Edit3}) {
        QVERIFY(!e->isEnabled());
        QVERIFY(e->isReadOnly());
        const QColor text = e->palette().color(QPalette::Disabled, QPalette::Text);
        const double ratio = ContrastRatio(text, background);
        qInfo("%s: text %s on %s, %.2f:1", qPrintable(e->objectName()), qPrintable(text.name()),
              qPrintable(background.name()), ratio);
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
        // Still greyed: less contrast than enabled text would have.
        QVERIFY(ratio < ContrastRatio(palette.color(QPalette::Active, QPalette::Text), background));
        // As drawn: the strongest strokes of the text.
        const QImage picture = Picture(*e);
        QCOMPARE(picture.pixelColor(e->width() - 4, e->height() / 2), background);
        const double drawn =
            StrongestContrast(picture, picture.rect().adjusted(3, 3, -3, -3), background);
        QVERIFY2(drawn >= 4.5, qPrintable(QString::number(drawn)));
    }
}

void LookTest::groupBoxFrameThroughCaption()
{
    for (QGroupBox *box :
         {form_->GroupBox1, form_->GroupBox2, form_->GroupBox3, form_->GroupBox4}) {
        const QImage picture = Picture(*box);
        const QColor face = form_->palette().color(QPalette::Window);
        // The frame's top line, right of the caption.
        const int x = box->width() - 12;
        int top = 0;
        while (top < box->height() && picture.pixelColor(x, top) == face)
            ++top;
        const int middle = box->fontMetrics().height() / 2;
        QVERIFY2(std::abs(top - middle) <= 1,
                 qPrintable(QStringLiteral("%1: frame at %2, caption's middle %3")
                                .arg(box->objectName())
                                .arg(top)
                                .arg(middle)));
        for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            QVERIFY2(child->y() > top + 1, qPrintable(child->objectName()));
        // The caption stands in a gap of that line: the line stops short of its text.
        QVERIFY(picture.pixelColor(3, top) != face);
        QCOMPARE(picture.pixelColor(7, top), face);
    }
}

void LookTest::editFieldFramedWhereStyleDrawsNone()
{
    // Whatever the style is called, a field gets a frame when the style draws it none,
    // and stays as the style draws it when the style draws one.
    const auto edgeAndInside = [](QLineEdit &e) {
        const QImage picture = Picture(e);
        return std::pair(picture.pixelColor(0, e.height() / 2),
                         picture.pixelColor(e.width() - 3, e.height() / 2));
    };
    FramelessEditsStyle frameless;
    std::unique_ptr<QStyle> framed(NewFramedControlsStyle(new FramelessEditsStyle));
    std::unique_ptr<QStyle> framedFusion(
        NewFramedControlsStyle(QStyleFactory::create(QStringLiteral("fusion"))));
    QWidget window;
    QLineEdit bare(&window), ours(&window), fusion(&window), plainFusion(&window);
    for (QLineEdit *e : {&bare, &ours, &fusion, &plainFusion})
        e->setGeometry(0, 0, 45, 21);
    bare.setStyle(&frameless);
    ours.setStyle(framed.get());
    fusion.setStyle(framedFusion.get());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto [bareEdge, bareInside] = edgeAndInside(bare);
    QCOMPARE(bareEdge, bareInside); // the fixture draws none
    const auto [edge, inside] = edgeAndInside(ours);
    QVERIFY2(ContrastRatio(edge, window.palette().color(QPalette::Window)) >= 3.0,
             qPrintable(edge.name()));
    QCOMPARE(inside, bareInside);
    QCOMPARE(Picture(fusion), Picture(plainFusion)); // no second frame over the style's
}

QTEST_MAIN(LookTest)
#include "tst_look.moc"
