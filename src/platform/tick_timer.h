#pragma once
// A periodic window timer: while enabled it raises Timer() on the GUI thread, through the
// event loop, once per interval.

#include <QObject>
#include <chrono>

class TickTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void SetInterval(std::chrono::milliseconds interval) = 0;
    virtual std::chrono::milliseconds Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;

signals:
    void Timer();
};
