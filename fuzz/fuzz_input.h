#pragma once
// Reads a fuzz input piece by piece; past its end every read gives zeros and empty texts, so a
// target never runs off the bytes it was given.

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool Flag() { return (Byte() & 1) != 0; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() << 8 | Byte()); }
    std::int32_t Int32() {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(Word()) << 16 | Word());
    }
    std::int64_t Int64() {
        return static_cast<std::int64_t>(
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(Int32())) << 32 |
            static_cast<std::uint32_t>(Int32()));
    }
    // Up to a length byte's worth of raw bytes (at most max).
    QByteArray Bytes(std::size_t max = 255) {
        std::size_t length = Byte();
        length = std::min({length, max, size_ - std::min(at_, size_)});
        const QByteArray bytes(reinterpret_cast<const char *>(data_ + std::min(at_, size_)),
                               static_cast<qsizetype>(length));
        at_ += length;
        return bytes;
    }
    QString Text(std::size_t max = 255) { return QString::fromUtf8(Bytes(max)); }
    // What is left, all of it.
    QByteArray Rest() {
        const std::size_t from = std::min(at_, size_);
        at_ = size_;
        return QByteArray(reinterpret_cast<const char *>(data_ + from),
                          static_cast<qsizetype>(size_ - from));
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Ends the run where a rule is broken: libFuzzer keeps the input, the replay fails.
inline void FuzzCheck(bool condition, const char *rule) {
    if (condition)
        return;
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
}
