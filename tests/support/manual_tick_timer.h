#pragma once
// A tick source the test drives by hand: Fire() raises one tick through the event loop, as a
// real timer would, so handlers run inside the pump of the code under test.

#include "platform/time/tick_timer.h"

#include <QMetaObject>

class ManualTickTimer : public TickTimer {
    Q_OBJECT
public:
    using TickTimer::TickTimer;
    void SetInterval(std::chrono::milliseconds interval) override { interval_ = interval; }
    std::chrono::milliseconds Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override { enabled_ = enabled; }
    bool Enabled() const override { return enabled_; }

    // Queues one tick; it is delivered at the next pump.
    void Fire() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (enabled_)
                    emit Timer();
            },
            Qt::QueuedConnection);
    }

private:
    std::chrono::milliseconds interval_{0};
    bool enabled_ = false;
};
