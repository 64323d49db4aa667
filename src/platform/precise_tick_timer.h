/*
 * Ticks from a QTimer member, so ticks arrive only while the object's thread runs an event loop,
 * and end with the object.
 */
#pragma once
#include "tick_timer.h"

#include <QTimer>

// The production tick source.
class PreciseTickTimer : public TickTimer {
    Q_OBJECT
public:
    explicit PreciseTickTimer(std::chrono::milliseconds interval, QObject *parent = nullptr);
    void SetInterval(std::chrono::milliseconds interval) override;
    std::chrono::milliseconds Interval() const override;
    void SetEnabled(bool enabled) override;
    bool Enabled() const override;

private:
    QTimer timer_;
};
