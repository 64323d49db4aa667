#include "modbus/traffic/store_signals.h"

#include <QMetaMethod>
#include <QMetaObject>

// Views are counted as they connect and leave, not looked up at every record. Qt may call these
// with its own locks held, so they only count. A disconnection that names no signal (everything
// of one receiver at once) leaves the count as it is: at worst a view that left is still told.
void StoreSignals::connectNotify(const QMetaMethod &signal) {
    if (signal == QMetaMethod::fromSignal(&StoreSignals::Changed))
        ++views_;
}

void StoreSignals::disconnectNotify(const QMetaMethod &signal) {
    if (signal == QMetaMethod::fromSignal(&StoreSignals::Changed) && views_ > 0)
        --views_;
}

// One queued call per burst: a view that redraws per signal redraws once per turn of the event
// loop, not once per record. With no view listening there is nobody to tell, and the call, a
// wake-up of the event loop per record, is saved; a view reads the whole store when it
// connects.
void StoreSignals::NotifyLater() {
    if (notifyPending_ || views_ == 0)
        return;
    notifyPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            notifyPending_ = false;
            emit Changed();
        },
        Qt::QueuedConnection);
}
