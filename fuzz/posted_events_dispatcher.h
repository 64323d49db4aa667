#pragma once
// An event dispatcher with no operating system behind it: it delivers posted events and nothing
// else. Where a real one would block, it only announces aboutToBlock(), on which the harness's
// idle clock ticks and posts the timers' ticks and the line's bytes. No system call, no real
// time: a fuzz run's event loop is as fast and repeatable as plain code. Real timers and socket
// notifiers are refused: nothing under the fuzzer may depend on them.

#include <QAbstractEventDispatcher>

class PostedEventsDispatcher : public QAbstractEventDispatcher {
public:
    using QAbstractEventDispatcher::QAbstractEventDispatcher;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void wakeUp() override { posted_ = true; }
    void interrupt() override {}

    void registerSocketNotifier(QSocketNotifier *) override;
    void unregisterSocketNotifier(QSocketNotifier *) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject *) override;
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject *) override { return false; }
    QList<TimerInfo> registeredTimers(QObject *) const override { return {}; }
    int remainingTime(int) override { return -1; }

private:
    bool posted_ = false; // set by every posting: Qt wakes the dispatcher for each event
};
