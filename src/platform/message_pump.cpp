/*
 * Runs the Qt event loop one blocking pass at a time; the polling variant arms a shared one-shot
 * timer first, so its pass wakes even when nothing else happens.
 */
#include "message_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds DevicePollInterval{1};

// One timer for every polling pass, owned by the application so it goes with it.
QTimer &PollWakeUp() {
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    return *timer;
}

} // namespace

void PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void PumpMessagesPolling() {
    QTimer &wakeUp = PollWakeUp();
    wakeUp.start(DevicePollInterval);
    PumpMessages();
    wakeUp.stop();
}

// Has to run before the application object exists, because Qt reads the variable when it creates
// its dispatcher; a value already set is kept.
void ChooseEventDispatcher() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}
