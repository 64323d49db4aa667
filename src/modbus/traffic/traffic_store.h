#pragma once
// The recorder's memory: the newest records, up to a capacity (100,000 in the tester). A full
// store drops its oldest record to take a new one; appending never waits and never fails.
//
// Each record gets a sequence number, counting from 0 over the store's life and never reused,
// so a view can tell which of the rows it shows have been dropped and which are new. Views
// learn of changes through Changed(), which comes once per turn of the event loop however many
// records arrived in it, and only while a view listens; the store lives in the GUI thread, as
// the engine does.

#include "chunk_ring.h"
#include "compact_queue.h"
#include "repeated_attempt.h"
#include "traffic_record.h"

#include <QObject>
#include <cstdint>

// Records are kept as given; equal bytes and texts of consecutive records share their storage.
// Accepted attempts that repeat the newest record's command are kept compact until read
// (repeated_attempt.h); readers see full records only.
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
    // An accepted attempt with the newest record's origin, kept compact. False, and nothing
    // kept, where the store is empty, its newest record is another command's or is still being
    // made (AppendNew until SettleNewest): the attempt then needs a full record.
    bool AppendRepeated(const RecordOriginRef &origin, const RepeatedAttempt &attempt);
    // The newest record while it is still the one with this sequence number, for its maker to
    // complete; null once it was cleared or dropped.
    TrafficRecord *NewestIf(std::uint64_t sequence) {
        return repeated_.Empty() && size_ > 0 && sequence + 1 == EndSequence() ? &Newest()
                                                                               : nullptr;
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
        if (!repeated_.Empty())
            ExpandRepeated();
        return records_[static_cast<std::size_t>(sequence - first_)];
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
    void DropOldest();
    TrafficRecord &Newest() { return records_.Back(); }
    // Makes the full records of the compact ones, oldest first, after the full ones.
    void ExpandRepeated() const;
    // The newest record is complete: later repeats of its command may be kept compact.
    void KeepOrigin();
    void NotifyLater();

    // What appending a compact record asks, together at the object's start: a record is made
    // between two reads of a line, which leave little of the store in the caches.
    std::size_t size_ = 0;
    std::size_t capacity_;
    std::uint64_t first_ = 0;
    bool originKnown_ = false;
    bool notifyPending_ = false;
    int views_ = 0; // connections to Changed()
    // The records held: the full ones, oldest first, then the compact ones that came after the
    // newest full one. Reading the store makes full records of compact ones; that changes how
    // the records are kept, not which, so it may happen in a const reader.
    mutable CompactQueue<RepeatedAttempt> repeated_;
    // The origin of the newest record, which every compact record shares (a copy: the record it
    // was taken from may be dropped before them), while originKnown_.
    RecordOrigin origin_;
    mutable ChunkRing<TrafficRecord> records_;
};
