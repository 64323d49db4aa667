#pragma once
// What the tester makes of a reply, worked out a second time from the rules of the reply checks
// and the retry policy, without the engine's code: the fuzz target and the soak compare the
// engine against it attempt by attempt.

#include "engine_harness.h"
#include "modbus/check_outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// The reception buffer as the rules describe it: positions 1 to 1000, a count that is also the
// write position and goes back to 1 after 1000, and a flag set by every delivery.
class BufferModel {
public:
    static constexpr int Size = 1000;

    void Deliver(const QByteArray &bytes);
    // Byte k counted from 0, that is position k + 1.
    std::uint8_t At(int k) const { return positions_[static_cast<std::size_t>(k)]; }
    const std::array<std::uint8_t, Size> &Positions() const { return positions_; }
    int Count() const { return count_; }
    bool Arrived() const { return arrived_; }

private:
    std::array<std::uint8_t, Size> positions_{};
    int count_ = 0;
    bool arrived_ = false;
};

// Where one request's reply stands and what its check expects of it.
struct ReplyRules {
    ReplyRules(Request request, bool echo);

    Request request;
    bool read; // 03h: its own texts, and no exception path
    std::uint8_t address;
    int start;  // R: the echo's length when the line echoes, else 0
    int length; // N
    std::uint8_t function;
    QByteArray field;                          // byte count of a read, register number of a write
    int End() const { return start + length; } // L
};

// The check's judgement of what stood in the buffer when its waits ended.
struct ModelVerdict {
    enum class Kind { Accepted, Counted, Exception };
    Kind kind = Kind::Counted;
    QString message; // the dialog's text, should it open
    ErrorDialogMode mode = IgnoreDisabled;
    std::optional<QString> label; // what Label_receive is given, if anything
};

ModelVerdict Judge(const ReplyRules &rules, const BufferModel &buffer);

// One transaction's attempts under the retry policy, with the user asked through a callback.
class PolicyModel {
public:
    using Ask = std::function<CheckOutcome(const QString &message, ErrorDialogMode mode)>;
    explicit PolicyModel(Ask ask) : ask_(std::move(ask)) {}

    CheckOutcome Apply(const ModelVerdict &verdict);

    std::uint16_t retryCount = 0;
    QStringList dialogs;       // "mode|message" per showing
    QStringList receiveLabels; // every text Label_receive was given

private:
    Ask ask_;
};
