#pragma once

#include <QPointer>

class QTimer;

// One pass of the application's message pump: dispatches every pending event, and when none
// is pending, sleeps until the next one arrives. Every flag a wait loop tests changes only
// inside an event handler, so blocking here pumps exactly what a busy loop would, without
// burning a core.
void PumpMessages();

// The pump of one session's waits on states of the device itself, such as the CTS input or the
// bytes still in the driver's queue. No event announces a change of those, so such a pass wakes
// again after at most one millisecond to let the wait look, instead of sleeping until the next
// event. The wake-up timer is made at the first polling pass and goes with the pump.
class MessagePump {
public:
    MessagePump() = default;
    ~MessagePump();
    MessagePump(const MessagePump &) = delete;
    MessagePump &operator=(const MessagePump &) = delete;

    void PumpPolling();

private:
    QPointer<QTimer> wakeUp_;
};

// Chooses Qt's own poll-based event dispatcher over GLib's, unless QT_NO_GLIB is set already;
// call it before the application object exists. Every exchange turns the loop a few times,
// and GLib's takes half as much CPU again per turn (a wake-up write for every notifier
// switched, locks, a check over every source), which the serial line pays on each request.
void ChooseEventDispatcher();
