#pragma once
// One attempt of one transaction as the recorder keeps it, or one burst of bytes that arrived
// between commands (cause Unsolicited). A plain value: the engine fills it in, the store keeps
// it, the window and the export read it.
//
// Times within the attempt are offsets from `monotonic`, the moment the record begins (the
// request is handed to the driver at `handedToDriver` after it, normally 0). Offsets are 32-bit
// microseconds (over half an hour), which keeps 100,000 records small.

#include "modbus/traffic/traffic_cause.h"
#include "platform/ports/line_errors.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

using TrafficMicros = std::chrono::duration<std::int32_t, std::micro>;

// How the reply time was obtained.
enum class ReplyTimeSource : std::uint8_t {
    None,     // no reply byte, so no reply time
    Drained,  // the driver told when the request's last byte left (its queue drained)
    Computed, // the request's wire time, from its length and the line settings, was added to
              // the moment it was handed to the driver
    Handed,   // from the moment the request was handed over: a pseudo-terminal or a TCP
              // connection has no wire time
    InDoubt,  // a reply came, but it may answer an earlier request: no time is this attempt's
};

// When the request went and the reply came, as a record holds it (see TrafficRecord).
struct AttemptTiming {
    TrafficMicros handedToDriver{0};
    std::optional<TrafficMicros> lastByteLeft;
    std::optional<TrafficMicros> firstReplyByte;
    std::optional<TrafficMicros> lastReplyByte;
    std::optional<TrafficMicros> longestGap;
    std::optional<TrafficMicros> replyTime;
    ReplyTimeSource replyTimeSource = ReplyTimeSource::None;
    bool beforeRequestLeft = false; // the first byte came before the request could have left
    bool replyTimeBound = false;    // the first reply byte was taken just after a stall
};

// A record's text kept in UTF-8, a short one inside the record itself: most details are a few
// numbers and words ("CRC got 4A33, expected B533"), and 100,000 of them on the heap each would
// cost more than the records. Reads and writes as a QString.
struct ShortText {
    std::array<char, 30> bytes{};
    std::uint8_t size = 0;
};

class RecordText {
public:
    RecordText() = default;
    RecordText(const QString &text) { Set(text.toUtf8()); }
    RecordText(const char16_t *text) : RecordText(QString::fromUtf16(text)) {}
    operator QString() const { return ToString(); }
    QString ToString() const {
        if (const auto *inside = std::get_if<Inside>(&text_))
            return QString::fromUtf8(inside->bytes.data(), inside->size);
        return QString::fromUtf8(std::get<QByteArray>(text_));
    }

    bool isEmpty() const {
        const auto *inside = std::get_if<Inside>(&text_);
        return inside ? inside->size == 0 : std::get<QByteArray>(text_).isEmpty();
    }
    bool startsWith(QStringView text) const { return ToString().startsWith(text); }
    bool contains(QStringView text) const { return ToString().contains(text); }
    friend bool operator==(const RecordText &a, const RecordText &b) {
        return a.ToString() == b.ToString();
    }

private:
    using Inside = ShortText;
    void Set(QByteArray utf8) {
        if (utf8.size() <= static_cast<qsizetype>(std::tuple_size_v<decltype(Inside::bytes)>)) {
            Inside inside;
            std::copy(utf8.cbegin(), utf8.cend(), inside.bytes.begin());
            inside.size = static_cast<std::uint8_t>(utf8.size());
            text_ = inside;
            return;
        }
        utf8.squeeze(); // the conversion leaves room for three bytes a character
        text_ = std::move(utf8);
    }

    std::variant<ShortText, QByteArray> text_{ShortText{}};
};

struct TrafficRecord {
    // When: wall-clock milliseconds since the epoch (UTC) and the monotonic clock in µs.
    std::int64_t wallClockMs = 0;
    std::int64_t monotonicUs = 0;

    // Which: the command's name as the window shows it ("Read Register (03)", "Repeat test"),
    // the attempt within its transaction (1 for the first), the request's fields, and the port
    // it went through by the window's numbering (3 is COM3; 0 where none was known). The port
    // takes the room the fields before it leave free: a record grows by nothing.
    QString command;
    std::uint16_t attempt = 0;
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    std::uint16_t reg = 0;
    std::uint16_t comNumber = 0;

    // The bytes: the request as sent, and every byte received during the attempt, an echo of
    // the request included.
    QByteArray request;
    QByteArray received;

    // Timing, as offsets from `monotonic`.
    TrafficMicros handedToDriver{0};
    std::optional<TrafficMicros> lastByteLeft;   // where the driver tells (queue drained)
    std::optional<TrafficMicros> firstReplyByte; // first byte after the echo, if any
    std::optional<TrafficMicros> lastReplyByte;
    std::optional<TrafficMicros> longestGap; // longest pause between two reply bytes

    // First reply byte minus the moment the request's last byte was on the wire (see
    // reply_time.h for how that moment is known).
    std::optional<TrafficMicros> replyTime;
    ReplyTimeSource replyTimeSource = ReplyTimeSource::None;
    // The reply time is an upper bound: the tester was stalled (its timer's expirations came
    // late) while the reply came, and took the bytes only afterwards. Kept out of the figures.
    bool replyTimeBound = false;

    // Only where the driver has the kernel's interrupt counters.
    std::optional<LineErrorCounts> lineErrors;

    TrafficCause cause = TrafficCause::Ok;
    RecordText detail; // the numbers behind the cause, for a person to read
    // Facts about the port that explain timing: USB latency timer, TCP, RS485 path. Usually
    // the same text for many records: Qt shares it, so it costs one pointer each.
    QString notes;

    void SetTiming(const AttemptTiming &timing) {
        handedToDriver = timing.handedToDriver;
        lastByteLeft = timing.lastByteLeft;
        firstReplyByte = timing.firstReplyByte;
        lastReplyByte = timing.lastReplyByte;
        longestGap = timing.longestGap;
        replyTime = timing.replyTime;
        replyTimeSource = timing.replyTimeSource;
        replyTimeBound = timing.replyTimeBound;
    }
};
