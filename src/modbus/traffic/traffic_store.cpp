#include "traffic_store.h"

#include "shared_values.h"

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
template <typename Value> inline void ShareIfEqual(Value &value, const Value &previous) {
    if (value.isEmpty() || SharesStorage(value, previous))
        return;
    if (value == previous)
        value = previous;
}

void ShareWith(TrafficRecord &record, const TrafficRecord &previous) {
    ShareIfEqual(record.request, previous.request);
    ShareIfEqual(record.received, previous.received);
    ShareIfEqual(record.detail, previous.detail);
    ShareIfEqual(record.command, previous.command);
    ShareIfEqual(record.notes, previous.notes);
}

} // namespace

void TrafficStore::Append(TrafficRecord &&record) {
    ExpandRepeated();
    if (!records_.Empty())
        ShareWith(record, Newest());
    AppendNew() = std::move(record);
    KeepOrigin();
}

TrafficRecord &TrafficStore::AppendNew() {
    ExpandRepeated();
    if (size_ == capacity_)
        DropOldest();
    records_.EmplaceBack();
    ++size_;
    originKnown_ = false;
    NotifyLater();
    return Newest();
}

// The common case touches the origin and the new record's place, nothing of the records before.
bool TrafficStore::AppendRepeated(const RecordOriginRef &origin, const RepeatedAttempt &attempt) {
    if (!originKnown_ || !SameOrigin(origin_, origin))
        return false;
    if (size_ == capacity_)
        DropOldest();
    repeated_.PushBack(attempt);
    ++size_;
    NotifyLater();
    return true;
}

void TrafficStore::ExpandRepeated() const {
    while (!repeated_.Empty()) {
        const TrafficRecord *previous = records_.Empty() ? nullptr : &records_.Back();
        records_.EmplaceBack(RepeatedRecord(origin_, repeated_.Front(), previous));
        repeated_.PopFront();
    }
}

void TrafficStore::KeepOrigin() {
    origin_ = RecordOrigin::Of(Newest());
    originKnown_ = true;
}

void TrafficStore::SettleNewest(bool changed) {
    ExpandRepeated();
    if (size_ == 0)
        return;
    if (size_ > 1)
        ShareWith(Newest(), At(EndSequence() - 2));
    KeepOrigin();
    if (changed) {
        emit NewestReplaced();
        NotifyLater();
    }
}

// Compact records all came after the newest full one: the oldest is a full one while any is held.
void TrafficStore::DropOldest() {
    if (repeated_.Size() < size_)
        records_.PopFront();
    else
        repeated_.PopFront();
    --size_;
    ++first_;
}

void TrafficStore::SetCapacity(std::size_t capacity) {
    capacity_ = std::max<std::size_t>(capacity, 1);
    while (size_ > capacity_)
        DropOldest();
    NotifyLater();
}

void TrafficStore::ReplaceNewest(TrafficRecord record) {
    ExpandRepeated();
    if (size_ == 0)
        return;
    Newest() = std::move(record);
    KeepOrigin();
    emit NewestReplaced();
    NotifyLater();
}

void TrafficStore::Clear() {
    first_ += size_;
    records_.Clear();
    repeated_.Clear();
    originKnown_ = false;
    size_ = 0;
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
