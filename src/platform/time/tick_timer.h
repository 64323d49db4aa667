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
    // An interval finer than a millisecond, where the source can keep one; the others round it
    // up to the next millisecond. Interval() then tells the rounded-up value.
    virtual void SetFineInterval(std::chrono::microseconds interval) {
        SetInterval(std::chrono::ceil<std::chrono::milliseconds>(interval));
    }
    virtual std::chrono::milliseconds Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    // Whether a tick can change anything at present. A tick that finds its wait idle has no
    // effect, so a source may skip such ticks instead of waking the thread; once they are
    // wanted again they come in step with the interval, as if they had never stopped. A source
    // that cannot skip ticks raises them all.
    virtual void SetTicksWanted(bool) {}
    // Ticks that fell due before now and have not been raised yet are never raised: a wait
    // that starts now must not count time that passed before it. A source that raises every
    // tick the moment it falls due has none to drop.
    virtual void DropPendingTicks() {}

signals:
    void Timer();
};
