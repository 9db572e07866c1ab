#pragma once

#include <QObject>

// The program lives as long as its main form: the loop ends when the main form has
// closed, and not merely because no window is visible any more (the form may be hidden
// in the notification area while one of its boxes closes). A quit from the platform
// (the session manager telling the program to die) ends the loop at once: the close
// query has already been asked when the session's end was announced, or could not be.
class MainFormLifetime : public QObject
{
public:
    MainFormLifetime();

    // Connected to the main form's "closed for good".
    void MainFormClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
