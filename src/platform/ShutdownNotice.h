#pragma once

// A desktop notification that the scheduled shutdown is near, with a way to call it off.

#include <QString>

#include <functional>
#include <utility>

class ShutdownNotice
{
public:
    // What the user did with the notice: chose its cancel action, or clicked the notice.
    enum class Answer
    {
        Cancel,
        Clicked
    };
    using Handler = std::function<void(Answer)>;

    virtual ~ShutdownNotice() = default;

    // Receives the answers to the notice shown now, from the event loop and never from
    // inside Show() or Withdraw(). An answer to a notice since withdrawn or replaced is
    // not passed on.
    void SetHandler(Handler handler) { handler_ = std::move(handler); }

    // Shows the notice in place of any still shown. Returns at once; where the desktop
    // shows no notifications, or refuses this one, nothing is shown and nothing is said.
    // A desktop without actions on its notices leaves out the cancel action.
    virtual void Show(const QString &summary, const QString &body, const QString &cancelLabel) = 0;
    // Takes the notice away; nothing happens when none is shown.
    virtual void Withdraw() = 0;

protected:
    void Answered(Answer answer)
    {
        // A copy: the handler may replace itself.
        if (const Handler handler = handler_)
            handler(answer);
    }

private:
    Handler handler_;
};
