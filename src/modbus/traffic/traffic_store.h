#pragma once
// The recorder's memory: the newest records, up to a capacity (100,000 in the tester). A full
// store drops its oldest record to take a new one; appending never waits and never fails.
//
// Each record gets a sequence number, counting from 0 over the store's life and never reused,
// so a view can tell which of the rows it shows have been dropped and which are new. Views
// learn of changes through Changed(), which comes once per turn of the event loop however many
// records arrived in it, and only while a view listens; the store lives in the GUI thread, as
// the engine does.

#include "modbus/traffic/traffic_record.h"

#include <QObject>
#include <cstdint>
#include <vector>

class TrafficStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t DefaultCapacity = 100'000;

    explicit TrafficStore(std::size_t capacity = DefaultCapacity, QObject *parent = nullptr);

    void Append(TrafficRecord record);
    // Puts a new version of the newest record in its place (a late reply found after the
    // record was kept); nothing when the store is empty.
    void ReplaceNewest(TrafficRecord record);
    // The same for a record held with this sequence number (a burst of bytes that grew while
    // attempts were recorded after it); nothing when the store no longer holds it.
    void Replace(std::uint64_t sequence, TrafficRecord record);
    // Drops every record; sequence numbers go on from where they were.
    void Clear();

    std::size_t Capacity() const { return capacity_; }
    // Keeps at most this many from now on, dropping the oldest beyond it at once.
    void SetCapacity(std::size_t capacity);
    std::size_t Size() const { return ring_.size(); }
    // Sequence number of the oldest record held, and one past the newest.
    std::uint64_t FirstSequence() const { return first_; }
    std::uint64_t EndSequence() const { return first_ + ring_.size(); }
    // The record with this sequence number; FirstSequence() <= sequence < EndSequence(). Valid
    // until the store changes.
    const TrafficRecord &At(std::uint64_t sequence) const {
        return ring_[Place(static_cast<std::size_t>(sequence - first_))];
    }

signals:
    // Records were appended, dropped or cleared since the last signal.
    void Changed();
    // Clear() was called; comes at once, before Changed().
    void Cleared();
    // ReplaceNewest() was called, or Replace() for the newest record; comes at once, before
    // Changed().
    void NewestReplaced();
    // Replace() or ReplaceNewest() put a new version of this record in place; comes at once.
    void Replaced(std::uint64_t sequence);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    // Where the record `age` places after the oldest one lies in the ring.
    std::size_t Place(std::size_t age) const {
        const std::size_t place = oldest_ + age;
        return place < ring_.size() ? place : place - ring_.size();
    }
    // The oldest record first in the ring: it can grow at its end again.
    void Unwrap();
    void NotifyLater();

    // Grows up to the capacity, then the newest record takes the oldest one's place.
    std::vector<TrafficRecord> ring_;
    std::size_t oldest_ = 0;
    std::size_t capacity_;
    std::uint64_t first_ = 0;
    bool notifyPending_ = false;
    int views_ = 0; // connections to Changed()
};
