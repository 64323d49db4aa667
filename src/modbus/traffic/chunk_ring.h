#pragma once
// Values kept oldest first in chunks of a fixed size: appending fills the newest chunk in place,
// dropping empties the oldest, and an emptied chunk takes the next values, so a ring that stays
// full neither allocates nor frees. Appending never moves a value: references stay valid until
// their value is dropped.

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

template <typename Value> class ChunkRing {
public:
    static constexpr std::size_t ChunkValues = 1024;

    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

    // index 0 is the oldest value held.
    Value &operator[](std::size_t index) { return Locate(chunks_, index + dropped_); }
    const Value &operator[](std::size_t index) const { return Locate(chunks_, index + dropped_); }
    Value &Front() { return chunks_.front()[dropped_]; }
    Value &Back() { return chunks_.back().back(); }

    template <typename... Args> Value &EmplaceBack(Args &&...args) {
        if (chunks_.empty() || chunks_.back().size() == ChunkValues) {
            if (spare_.capacity() < ChunkValues)
                spare_.reserve(ChunkValues);
            chunks_.push_back(std::move(spare_));
            spare_ = Chunk{};
        }
        ++size_;
        return chunks_.back().emplace_back(std::forward<Args>(args)...);
    }

    // The value lets go of what it owns at once; its place goes with its chunk.
    void PopFront() {
        Chunk &oldest = chunks_.front();
        oldest[dropped_] = Value{};
        ++dropped_;
        --size_;
        if (dropped_ < oldest.size())
            return;
        oldest.clear();
        spare_ = std::move(oldest);
        chunks_.pop_front();
        dropped_ = 0;
    }

    // Fresh containers give their memory back; clear() would keep it.
    void Clear() {
        std::deque<Chunk>().swap(chunks_);
        spare_ = Chunk{};
        dropped_ = 0;
        size_ = 0;
    }

private:
    using Chunk = std::vector<Value>;

    template <typename Chunks> static auto &Locate(Chunks &chunks, std::size_t position) {
        return chunks[position / ChunkValues][position % ChunkValues];
    }

    std::deque<Chunk> chunks_;
    std::size_t dropped_ = 0; // values dropped from the oldest chunk
    std::size_t size_ = 0;
    Chunk spare_; // an emptied chunk, kept for the next values
};
