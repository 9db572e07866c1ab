#pragma once

#include "Platform.h"

// Message boxes drawn by Qt; usable on every platform that Qt runs on.
class QtMessageBoxes final : public MessageBoxes
{
public:
    // A box's frame: title, system menu and close; no minimize, no maximize.
    static constexpr Qt::WindowFlags BoxWindowFlags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
        Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

    BoxResult Show(QWidget *owner, const QString &text, const QString &caption, BoxIcon icon,
                   BoxButtons buttons) override;
};

// The error box is an ordinary box with the error icon and OK.
class MessageBoxErrorBox final : public ErrorBox
{
public:
    explicit MessageBoxErrorBox(MessageBoxes &boxes) : boxes_(boxes) {}
    void ShowError(const QString &title, const QString &message) override;

private:
    MessageBoxes &boxes_;
};
