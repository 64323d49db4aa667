#pragma once
// Plain values queued oldest first in blocks of a fixed size, appended at the back and taken
// from the front only. Appending and taking touch this object and the value's own place; the
// list of blocks is asked only when a block fills or empties. An emptied block is kept for the
// next values, so a queue that stays full neither allocates nor frees, and one that is emptied
// gives its memory back block by block.

#include <cstddef>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

template <typename Value> class CompactQueue {
    static_assert(std::is_trivially_copyable_v<Value>, "values are copied as they are");

public:
    static constexpr std::size_t BlockValues = 1024;

    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    const Value &Front() const { return *front_; }

    void PushBack(const Value &value) {
        if (back_ == backEnd_)
            AddBlock();
        *back_++ = value;
        ++size_;
    }

    void PopFront() {
        ++front_;
        if (--size_ == 0)
            Restart();
        else if (front_ == frontEnd_)
            DropFrontBlock();
    }

    void Clear() {
        std::deque<std::unique_ptr<Value[]>>().swap(blocks_);
        spare_.reset();
        front_ = frontEnd_ = back_ = backEnd_ = nullptr;
        size_ = 0;
    }

private:
    void AddBlock() {
        std::unique_ptr<Value[]> block =
            spare_ ? std::move(spare_) : std::make_unique_for_overwrite<Value[]>(BlockValues);
        back_ = block.get();
        backEnd_ = back_ + BlockValues;
        blocks_.push_back(std::move(block));
        if (blocks_.size() == 1) {
            front_ = back_;
            frontEnd_ = backEnd_;
        }
    }

    // Values remain, so the front block's successor holds the next of them.
    void DropFrontBlock() {
        spare_ = std::move(blocks_.front());
        blocks_.pop_front();
        front_ = blocks_.front().get();
        frontEnd_ = front_ + BlockValues;
    }

    // Empty: the newest block takes the next values from its start, the others are let go.
    void Restart() {
        while (blocks_.size() > 1) {
            spare_ = std::move(blocks_.front());
            blocks_.pop_front();
        }
        front_ = back_ = blocks_.front().get();
        frontEnd_ = backEnd_ = front_ + BlockValues;
    }

    std::size_t size_ = 0;
    Value *front_ = nullptr;    // the oldest value
    Value *frontEnd_ = nullptr; // the end of its block
    Value *back_ = nullptr;     // where the next value goes
    Value *backEnd_ = nullptr;  // the end of its block
    std::deque<std::unique_ptr<Value[]>> blocks_;
    std::unique_ptr<Value[]> spare_;
};
