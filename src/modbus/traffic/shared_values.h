#pragma once
// Comparing the bytes and texts of records cheaply. Consecutive records mostly hold the same
// values, and most of them share one copy already: those are known equal without reading them.

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <span>

// Both hold the very same copy (QString or QByteArray).
template <typename Value> bool SharesStorage(const Value &value, const Value &other) {
    return value.constData() == other.constData() && value.size() == other.size();
}

// Byte by byte in place: a frame is a dozen bytes, and the library's comparison would bring more
// code into the caches than the loop is long, at every attempt.
inline bool SameBytes(const QByteArray &kept, std::span<const std::uint8_t> bytes) {
    if (static_cast<std::size_t>(kept.size()) != bytes.size())
        return false;
    const auto *keptBytes = reinterpret_cast<const std::uint8_t *>(kept.constData());
    for (std::size_t k = 0; k < bytes.size(); ++k)
        if (keptBytes[k] != bytes[k])
            return false;
    return true;
}
