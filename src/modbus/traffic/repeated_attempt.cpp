/*
 * Moves a repeated attempt into its compact form and back out to a full record. SameOrigin decides
 * whether an attempt carries the kept command's values, SetReceived stores its bytes, and
 * RepeatedRecord joins origin and attempt again.
 */
#include "repeated_attempt.h"

#include "shared_values.h"

#include <algorithm>

namespace {

template <typename Text> bool SameText(const Text &kept, const Text &text) {
    return SharesStorage(kept, text) || kept == text;
}

} // namespace

bool SameOrigin(const RecordOrigin &kept, const RecordOriginRef &origin) {
    return kept.slave == origin.slave && kept.function == origin.function &&
           kept.reg == origin.reg && SameText(kept.command, origin.command) &&
           SameText(kept.request, origin.request) && SameText(kept.notes, origin.notes);
}

// The size is tested before anything is written, so 41 bytes leave the earlier bytes and length as
// they were; 40 still fit, and the length then fits its single byte.
bool RepeatedAttempt::SetReceived(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > MostReceived)
        return false;
    std::copy(bytes.begin(), bytes.end(), received.begin());
    receivedLength = static_cast<std::uint8_t>(bytes.size());
    return true;
}

TrafficRecord RepeatedRecord(const RecordOrigin &origin, const RepeatedAttempt &repeated,
                             const TrafficRecord *previous) {
    TrafficRecord record;
    record.wallClockMs = repeated.wallClockMs;
    record.monotonicUs = repeated.monotonicUs;
    record.command = origin.command;
    record.attempt = repeated.attempt;
    record.slave = origin.slave;
    record.function = origin.function;
    record.reg = origin.reg;
    record.request = origin.request;
    // Only the first receivedLength bytes were ever written; the rest of the array has no defined
    // value.
    const auto received = std::span(repeated.received).first(repeated.receivedLength);
    if (previous && SameBytes(previous->received, received))
        record.received = previous->received;
    else
        record.received = QByteArray(reinterpret_cast<const char *>(received.data()),
                                     static_cast<qsizetype>(received.size()));
    record.SetTiming(repeated.timing);
    record.lineErrors = repeated.lineErrors;
    record.cause = TrafficCause::Ok;
    record.notes = origin.notes;
    return record;
}
