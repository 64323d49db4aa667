#include "traffic_store.h"

#include <QMetaObject>
#include <algorithm>

TrafficStore::TrafficStore(std::size_t capacity, QObject *parent)
    : QObject(parent), capacity_(std::max<std::size_t>(capacity, 1)) {}

void TrafficStore::Append(TrafficRecord record) {
    if (records_.size() == capacity_) {
        records_.pop_front();
        ++first_;
    }
    records_.push_back(std::move(record));
    NotifyLater();
}

void TrafficStore::Clear() {
    first_ += records_.size();
    // A fresh deque gives its blocks back; clear() would keep one of them.
    std::deque<TrafficRecord>().swap(records_);
    emit Cleared();
    NotifyLater();
}

// One queued call per burst: a view that redraws per signal redraws once per turn of the event
// loop, not once per record.
void TrafficStore::NotifyLater() {
    if (notifyPending_)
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
