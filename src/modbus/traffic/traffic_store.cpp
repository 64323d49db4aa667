#include "modbus/traffic/traffic_store.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <algorithm>

TrafficStore::TrafficStore(std::size_t capacity, QObject *parent)
    : QObject(parent), capacity_(std::max<std::size_t>(capacity, 1)) {}

void TrafficStore::Append(TrafficRecord record) {
    if (ring_.size() < capacity_) {
        // Room for the capacity and no more: a full store of the tester's size is a few
        // dozen megabytes, and a doubling past it would waste as much again.
        if (ring_.size() == ring_.capacity())
            ring_.reserve(std::min(capacity_, std::max<std::size_t>(64, 2 * ring_.size())));
        ring_.push_back(std::move(record));
    } else {
        ring_[oldest_] = std::move(record);
        oldest_ = Place(1);
        ++first_;
    }
    NotifyLater();
}

void TrafficStore::ReplaceNewest(TrafficRecord record) {
    if (!ring_.empty())
        Replace(EndSequence() - 1, std::move(record));
}

void TrafficStore::Replace(std::uint64_t sequence, TrafficRecord record) {
    if (sequence < first_ || sequence >= EndSequence())
        return;
    ring_[Place(static_cast<std::size_t>(sequence - first_))] = std::move(record);
    emit Replaced(sequence);
    if (sequence + 1 == EndSequence())
        emit NewestReplaced();
    NotifyLater();
}

void TrafficStore::Clear() {
    first_ += ring_.size();
    std::vector<TrafficRecord>().swap(ring_); // the memory too, not only the records
    oldest_ = 0;
    emit Cleared();
    NotifyLater();
}

void TrafficStore::Unwrap() {
    std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(oldest_), ring_.end());
    oldest_ = 0;
}

void TrafficStore::SetCapacity(std::size_t capacity) {
    capacity_ = std::max<std::size_t>(capacity, 1);
    Unwrap();
    if (ring_.size() > capacity_) {
        const std::size_t dropped = ring_.size() - capacity_;
        ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(dropped));
        first_ += dropped;
    }
    if (ring_.capacity() > capacity_)
        ring_.shrink_to_fit();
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
