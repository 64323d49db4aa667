/*
 * Runs an event loop on posted events alone: listeners to aboutToBlock() get one chance to post
 * something before a pass gives up.
 */
#include "posted_events_dispatcher.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

bool PostedEventsDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    emit awake();
    if (!posted_ && flags.testFlag(QEventLoop::WaitForMoreEvents))
        emit aboutToBlock();
    if (!posted_)
        return false;
    // Cleared before delivery, so an event posted by a handler sets it again for the next pass.
    posted_ = false;
    QCoreApplication::sendPostedEvents();
    return true;
}

void PostedEventsDispatcher::registerSocketNotifier(QSocketNotifier *) {
    std::fputs("a socket notifier under the posted-events dispatcher\n", stderr);
    std::abort();
}

void PostedEventsDispatcher::registerTimer(int, qint64, Qt::TimerType, QObject *) {
    std::fputs("a real timer under the posted-events dispatcher\n", stderr);
    std::abort();
}
