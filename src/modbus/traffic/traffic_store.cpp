#include "traffic_store.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <algorithm>

TrafficStore::TrafficStore(std::size_t capacity, QObject *parent)
    : QObject(parent), capacity_(std::max<std::size_t>(capacity, 1)) {}

namespace {

// Consecutive attempts mostly repeat each other's bytes and texts (a repeat test sends the same
// request and gets the same reply); equal values share one copy, which keeps a full store to
// about the size of the records themselves. The recorder mostly hands over values it already
// shares with the record before: those are known equal without reading them.
template <typename Value> void ShareIfEqual(Value &value, const Value &previous) {
    if (value.isEmpty() ||
        (value.size() == previous.size() && value.constData() == previous.constData()))
        return;
    if (value == previous)
        value = previous;
}

} // namespace

void TrafficStore::Append(TrafficRecord record) {
    if (!records_.empty()) {
        const TrafficRecord &previous = records_.back();
        ShareIfEqual(record.request, previous.request);
        ShareIfEqual(record.received, previous.received);
        ShareIfEqual(record.detail, previous.detail);
        ShareIfEqual(record.command, previous.command);
        ShareIfEqual(record.notes, previous.notes);
    }
    if (records_.size() == capacity_) {
        records_.pop_front();
        ++first_;
    }
    records_.push_back(std::move(record));
    NotifyLater();
}

void TrafficStore::SetCapacity(std::size_t capacity) {
    capacity_ = std::max<std::size_t>(capacity, 1);
    while (records_.size() > capacity_) {
        records_.pop_front();
        ++first_;
    }
    NotifyLater();
}

void TrafficStore::ReplaceNewest(TrafficRecord record) {
    if (records_.empty())
        return;
    records_.back() = std::move(record);
    emit NewestReplaced();
    NotifyLater();
}

void TrafficStore::Clear() {
    first_ += records_.size();
    // A fresh deque gives its blocks back; clear() would keep one of them.
    std::deque<TrafficRecord>().swap(records_);
    emit Cleared();
    NotifyLater();
}

// Views are counted as they connect and leave, not looked up at every record. Qt may call these
// with its own locks held, so they only count. A disconnection that names no signal (everything
// of one receiver at once) leaves the count as it is: at worst a view that left is still told.
void TrafficStore::connectNotify(const QMetaMethod &signal) {
    if (signal == QMetaMethod::fromSignal(&TrafficStore::Changed))
        ++views_;
}

void TrafficStore::disconnectNotify(const QMetaMethod &signal) {
    if (signal == QMetaMethod::fromSignal(&TrafficStore::Changed) && views_ > 0)
        --views_;
}

// One queued call per burst: a view that redraws per signal redraws once per turn of the event
// loop, not once per record. With no view listening there is nobody to tell, and the call, a
// wake-up of the event loop per transaction, is saved; a view reads the whole store when it
// connects.
void TrafficStore::NotifyLater() {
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
