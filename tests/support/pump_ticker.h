#pragma once
// Drives manual tick sources from inside the code under test: each time the event loop is about
// to wait for events, every attached timer whose last tick has been delivered fires the next
// one. A cooperative wait therefore sees one tick of each timer per pump, never two at once,
// and the test counts the ticks each timer delivered.

#include "manual_tick_timer.h"

#include <QAbstractEventDispatcher>
#include <QList>
#include <QObject>
#include <functional>

class PumpTicker : public QObject {
public:
    PumpTicker() = default;

    // Fire this timer at every pump, or at every everyPumps-th one (a slower timer beside a
    // faster one); counts its delivered ticks.
    void Attach(ManualTickTimer *timer, int everyPumps = 1) {
        timers_.append(timer);
        every_.append(everyPumps);
        delivered_.append(0);
        pending_.append(false);
        const qsizetype index = delivered_.size() - 1;
        connect(timer, &TickTimer::Timer, this, [this, index] {
            ++delivered_[index];
            pending_[index] = false;
        });
    }
    void Start() {
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                &PumpTicker::OnAboutToBlock, Qt::UniqueConnection);
    }
    void Stop() {
        disconnect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                   this, &PumpTicker::OnAboutToBlock);
    }
    int Delivered(ManualTickTimer *timer) const {
        return delivered_.value(timers_.indexOf(timer), -1);
    }
    int Pumps() const { return pumps_; }
    // Called once per pump, before the ticks are fired.
    std::function<void(int pump)> onPump;

private:
    void OnAboutToBlock() {
        ++pumps_;
        if (onPump)
            onPump(pumps_);
        for (qsizetype i = 0; i < timers_.size(); ++i) {
            if (pumps_ % every_[i] != 0)
                continue;
            if (pending_[i]) {
                // A wait nested inside a queued call does not look at events queued before
                // that call until something new arrives; a wake-up is something new.
                QAbstractEventDispatcher::instance()->wakeUp();
                continue;
            }
            pending_[i] = true;
            timers_[i]->Fire();
        }
    }

    QList<ManualTickTimer *> timers_;
    QList<int> every_;
    QList<int> delivered_;
    QList<bool> pending_;
    int pumps_ = 0;
};
