/*
 * Forwards each call to one QTimer and relays its timeout to TickTimer::Timer. Construction leaves
 * the timer stopped; SetEnabled(true) starts it, and a further SetEnabled(true) begins the current
 * interval anew.
 */
#include "precise_tick_timer.h"

PreciseTickTimer::PreciseTickTimer(std::chrono::milliseconds interval, QObject *parent)
    : TickTimer(parent) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &TickTimer::Timer);
}

void PreciseTickTimer::SetInterval(std::chrono::milliseconds interval) {
    timer_.setInterval(interval);
}

std::chrono::milliseconds PreciseTickTimer::Interval() const { return timer_.intervalAsDuration(); }

void PreciseTickTimer::SetEnabled(bool enabled) {
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

bool PreciseTickTimer::Enabled() const { return timer_.isActive(); }
