#pragma once

#include <QObject>
#include <QTimer>

// A timer with the semantics the handlers are written for: enabling a stopped timer
// starts a fresh period, disabling stops it at once, and setting the state or interval
// it already has changes nothing (QTimer::start() would restart the period).
class TTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(int interval READ interval WRITE setInterval)

public:
    explicit TTimer(QObject *parent = nullptr);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int interval() const { return interval_; }
    void setInterval(int milliseconds);

signals:
    void timeout();

private:
    void Update();

    QTimer timer_;
    bool enabled_ = true;
    int interval_ = 1000;
};
