#pragma once
// A bounded memory of records: the newest ones, up to a capacity. A full store drops its oldest
// record to take a new one; appending never waits and never fails.
//
// Each record gets a sequence number, counting from 0 over the store's life and never reused,
// so a view can tell which of the rows it shows have been dropped and which are new. Views
// learn of changes through the signals of StoreSignals; the store lives in the GUI thread.

#include "modbus/traffic/store_signals.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

template <class Record> class RecordStore : public StoreSignals {
public:
    explicit RecordStore(std::size_t capacity, QObject *parent = nullptr)
        : StoreSignals(parent), capacity_(std::max<std::size_t>(capacity, 1)) {}

    void Append(Record record) {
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

    // Puts a new version of the newest record in its place; nothing when the store is empty.
    void ReplaceNewest(Record record) {
        if (!ring_.empty())
            Replace(EndSequence() - 1, std::move(record));
    }

    // The same for a record held with this sequence number; nothing when the store no longer
    // holds it.
    void Replace(std::uint64_t sequence, Record record) {
        if (sequence < first_ || sequence >= EndSequence())
            return;
        ring_[Place(static_cast<std::size_t>(sequence - first_))] = std::move(record);
        emit Replaced(sequence);
        if (sequence + 1 == EndSequence())
            emit NewestReplaced();
        NotifyLater();
    }

    // Drops every record; sequence numbers go on from where they were.
    void Clear() {
        first_ += ring_.size();
        std::vector<Record>().swap(ring_); // the memory too, not only the records
        oldest_ = 0;
        emit Cleared();
        NotifyLater();
    }

    std::size_t Capacity() const { return capacity_; }

    // Keeps at most this many from now on, dropping the oldest beyond it at once.
    void SetCapacity(std::size_t capacity) {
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

    std::size_t Size() const { return ring_.size(); }
    // Sequence number of the oldest record held, and one past the newest.
    std::uint64_t FirstSequence() const { return first_; }
    std::uint64_t EndSequence() const { return first_ + ring_.size(); }
    // The record with this sequence number; FirstSequence() <= sequence < EndSequence(). Valid
    // until the store changes.
    const Record &At(std::uint64_t sequence) const {
        return ring_[Place(static_cast<std::size_t>(sequence - first_))];
    }

private:
    // Where the record `age` places after the oldest one lies in the ring.
    std::size_t Place(std::size_t age) const {
        const std::size_t place = oldest_ + age;
        return place < ring_.size() ? place : place - ring_.size();
    }

    // The oldest record first in the ring: it can grow at its end again.
    void Unwrap() {
        std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(oldest_),
                    ring_.end());
        oldest_ = 0;
    }

    // Grows up to the capacity, then the newest record takes the oldest one's place.
    std::vector<Record> ring_;
    std::size_t oldest_ = 0;
    std::size_t capacity_;
    std::uint64_t first_ = 0;
};
