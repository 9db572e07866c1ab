#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>

class QGroupBox;
class QLineEdit;
class QWidget;
class FramedControlsStyle;

// The contrast ratio of two colours as the WCAG defines it: 1 (the same) to 21 (black
// on white), from their relative luminance.
double ContrastRatio(const QColor &a, const QColor &b);

// The colour on the way from `from` to `towards` (the first of 16 steps) that reaches
// `ratio` against `background`; `towards` itself when none does.
QColor ReachContrast(const QColor &from, const QColor &towards, const QColor &background,
                     double ratio);

class QStyle;

// The style that FormLook gives the form's group boxes and edit fields, on top of `base`
// (which it takes over): group-box captions in the frame's top line, edit fields that
// always have a frame.
QStyle *NewFramedControlsStyle(QStyle *base);

// The form's look, kept in step with the desktop's: derived again from the current
// palette and style at every palette, style and theme change, both ways, never kept
// from the start.
// - The form's background is the button-face colour of whatever palette it inherits.
// - Group boxes draw the frame's top line through the middle of their caption, so that
//   every control placed below the caption lies inside the frame, and edit fields always
//   show a frame, whatever the style would draw at their size (FramedControlsStyle, on
//   top of the application's style).
// - Edit fields that show output while disabled keep their disabled look but get text of
//   at least 4.5:1 contrast on their background.
class FormLook final : public QObject
{
public:
    // Sets the form's colours now; before its components exist, so that they are created
    // with them.
    explicit FormLook(QWidget &form);
    ~FormLook() override;
    FormLook(const FormLook &) = delete;
    FormLook &operator=(const FormLook &) = delete;

    // Once the components exist: takes over the form's group boxes and edit fields.
    void TakeControls();
    // A disabled edit field that still has to be read.
    void KeepReadableWhenDisabled(QLineEdit &edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Apply();
    void ApplyColours();
    void ApplyStyle();

    QWidget &form_;
    bool applying_ = false;
    bool pending_ = false;
    QList<QPointer<QWidget>> styled_;
    QList<QPointer<QLineEdit>> readable_;
    QPointer<FramedControlsStyle> style_;
};
