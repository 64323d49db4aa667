#pragma once
// The recorder's memory: the newest records, up to a capacity (100,000 in the tester). A full
// store drops its oldest record to take a new one; appending never waits and never fails.
//
// Each record gets a sequence number, counting from 0 over the store's life and never reused,
// so a view can tell which of the rows it shows have been dropped and which are new. Views
// learn of changes through Changed(), which comes once per turn of the event loop however many
// records arrived in it, and only while a view listens; the store lives in the GUI thread, as
// the engine does.

#include "traffic_record.h"

#include <QObject>
#include <cstdint>
#include <deque>
#include <vector>

// Records are kept as given; equal bytes and texts of consecutive records share their storage.
class TrafficStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t DefaultCapacity = 100'000;

    explicit TrafficStore(std::size_t capacity = DefaultCapacity, QObject *parent = nullptr);

    void Append(TrafficRecord &&record);
    void Append(const TrafficRecord &record) { Append(TrafficRecord(record)); }
    // An empty record appended, for its maker to fill in place (views hear of it as of any
    // appended one); the reference is valid until the store changes.
    TrafficRecord &AppendNew();
    // The newest record while it is still the one with this sequence number, for its maker to
    // complete; null once it was cleared or dropped.
    TrafficRecord *NewestIf(std::uint64_t sequence) {
        return size_ > 0 && sequence + 1 == EndSequence() ? &Newest() : nullptr;
    }
    // The newest record is complete: its values are shared with the record before it where
    // equal, and views that may have read it already hear of the change (changed).
    void SettleNewest(bool changed);
    // Drops every record; sequence numbers go on from where they were.
    void Clear();

    std::size_t Capacity() const { return capacity_; }
    // Keeps at most this many from now on, dropping the oldest beyond it at once.
    void SetCapacity(std::size_t capacity);
    // Puts a new version of the newest record in its place (a late reply found after the
    // record was kept); nothing when the store is empty.
    void ReplaceNewest(TrafficRecord record);
    std::size_t Size() const { return size_; }
    // Sequence number of the oldest record held, and one past the newest.
    std::uint64_t FirstSequence() const { return first_; }
    std::uint64_t EndSequence() const { return first_ + size_; }
    // The record with this sequence number; FirstSequence() <= sequence < EndSequence(). Valid
    // until the store changes.
    const TrafficRecord &At(std::uint64_t sequence) const {
        const std::size_t index = static_cast<std::size_t>(sequence - first_) + dropped_;
        return chunks_[index / ChunkRecords][index % ChunkRecords];
    }

signals:
    // Records were appended, dropped or cleared since the last signal.
    void Changed();
    // Clear() was called; comes at once, before Changed().
    void Cleared();
    // ReplaceNewest() was called; comes at once, before Changed().
    void NewestReplaced();

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    // Records are kept in chunks of a fixed size, oldest first: appending fills the newest
    // chunk in place, dropping empties the oldest, and an emptied chunk takes the next records,
    // so a full store neither allocates nor frees.
    static constexpr std::size_t ChunkRecords = 1024;
    using Chunk = std::vector<TrafficRecord>;

    void DropOldest();
    TrafficRecord &Newest() { return chunks_.back().back(); }
    void NotifyLater();

    std::size_t capacity_;
    std::deque<Chunk> chunks_;
    std::size_t dropped_ = 0; // records dropped from the oldest chunk
    std::size_t size_ = 0;
    Chunk spare_; // an emptied chunk, kept for the next records
    std::uint64_t first_ = 0;
    bool notifyPending_ = false;
    int views_ = 0; // connections to Changed()
};
