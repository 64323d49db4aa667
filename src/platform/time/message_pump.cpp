/*
 * Blocks in Qt's event loop one pass at a time, with a one-shot timer capping the polling passes.
 */
#include "platform/time/message_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds DevicePollInterval{1};

} // namespace

void PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

MessagePump::~MessagePump() {
    delete wakeUp_;
}

void MessagePump::PumpPolling() {
    if (!wakeUp_) {
        wakeUp_ = new QTimer;
        wakeUp_->setSingleShot(true);
        wakeUp_->setTimerType(Qt::PreciseTimer);
    }
    wakeUp_->start(DevicePollInterval);
    PumpMessages();
    // Another event may have ended the pass first; left running, the timer would wake a later pass
    // for nothing.
    wakeUp_->stop();
}

void ChooseEventDispatcher() {
    // A variable set to an empty value counts as set and stays.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}
