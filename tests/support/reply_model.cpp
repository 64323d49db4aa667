/*
 * Judges a slave's reply from the bytes in the buffer alone, then turns the judgement into what
 * happens next. Deliver fills the buffer, ReplyRules fixes where the reply begins and what it must
 * carry, and Judge sorts by byte count: nothing arrived, full length, an exception, or short.
 * PolicyModel::Apply takes the verdicts one by one and accepts, retries or asks through the
 * callback, keeping its retry count and records between calls.
 */
#include "reply_model.h"

#include <map>

namespace {

// Counted failures 1 to 4 are retried silently; the fifth and each one after it open the dialog,
// since Apply does not set the count back.
constexpr int FailuresBeforeAsking = 4;
constexpr std::uint8_t ExceptionMarker = 0x80;

struct Texts {
    const char *noReply;
    const char *address;
    const char *function;
    const char *field;
    const char *crc;
};

// A read words its failures without the blank before the "!", the writes with it.
constexpr Texts ReadTexts{"No message received!", "Slave Address returned does not match!",
                          "Function No. returned does not match!",
                          "Number of Bytes Received does not match!",
                          "Received CRC does not match!"};
constexpr Texts WriteTexts{"No message received !", "Slave Address returned does not match !",
                           "Function No. returned does not match !",
                           "Parameter No. Received does not match !",
                           "Received CRC does not match !"};

struct ExceptionText {
    const char *text;
    ErrorDialogMode mode;
};

// Codes without a row, 0x21 and 0x22 among them, get the not-enough-data text, and Ignore is
// offered for them too.
ExceptionText SingleWriteException(std::uint8_t code) {
    static const std::map<std::uint8_t, const char *> rows{
        {0x01, " Function Error reported!"},
        {0x02, " Register No. Error Reported!"},
        {0x03, " Write-in Upper/lower Limit Error"},
        {0x07, " Write-in Error reported!"},
        {0x71, " CRC Error reported!"},
        {0x72, " Parity Error reported!"},
        {0x73, " Framing/Overrun Error reported!"}};
    const auto row = rows.find(code);
    return {row == rows.end() ? " Not enough data received!" : row->second, IgnoreEnabled};
}

// Here the limit error is 0x21, so 0x03 lands in the default. The mode varies as well: 0x01 and
// unknown codes do not let the user ignore the failure.
ExceptionText MultipleWriteException(std::uint8_t code) {
    switch (code) {
    case 0x01:
        return {" Function Error reported!", IgnoreDisabled};
    case 0x02:
        return {" Register No. Error Reported!", IgnoreEnabled};
    case 0x21:
        return {" Write-in Upper/lower Limit Error", IgnoreEnabled};
    case 0x22:
        return {" Write-in Error reported by!", IgnoreEnabled};
    default:
        return {" Not enough data received!", IgnoreDisabled};
    }
}

// CRC-16/MODBUS (reflected polynomial A001h, start FFFFh), low byte first on the line.
bool CrcMatches(const QByteArray &frame) {
    // The frame must hold at least its two CRC bytes, which stay out of the sum; the callers pass
    // 5, 7 or 8 bytes.
    std::uint16_t crc = 0xFFFF;
    for (qsizetype i = 0; i < frame.size() - 2; ++i) {
        crc ^= static_cast<std::uint8_t>(frame[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return static_cast<std::uint8_t>(frame[frame.size() - 2]) == (crc & 0xFF) &&
           static_cast<std::uint8_t>(frame[frame.size() - 1]) == (crc >> 8);
}

// The end is exclusive: 8 to 13 gives five bytes, and an end not past the start gives an empty
// array.
QByteArray Bytes(const BufferModel &buffer, int from, int to) {
    QByteArray bytes;
    for (int k = from; k < to; ++k)
        bytes.append(static_cast<char>(buffer.At(k)));
    return bytes;
}

// The order decides which text wins: a reply with both a wrong address and a bad CRC is reported
// for its address. Null means that all four checks passed.
const char *FirstMismatch(const ReplyRules &rules, const QByteArray &reply) {
    const Texts &texts = rules.read ? ReadTexts : WriteTexts;
    if (static_cast<std::uint8_t>(reply[0]) != rules.address)
        return texts.address;
    if (static_cast<std::uint8_t>(reply[1]) != rules.function)
        return texts.function;
    if (reply.mid(2, rules.field.size()) != rules.field)
        return texts.field;
    if (!CrcMatches(reply))
        return texts.crc;
    return nullptr;
}

ModelVerdict FullLength(const ReplyRules &rules, const BufferModel &buffer) {
    const QByteArray reply = Bytes(buffer, rules.start, rules.End());
    if (const char *mismatch = FirstMismatch(rules, reply))
        return {ModelVerdict::Kind::Counted, QString::fromLatin1(mismatch), IgnoreDisabled, {}};
    return {ModelVerdict::Kind::Accepted, {}, IgnoreDisabled, HexText(reply)};
}

bool IsExceptionReply(const ReplyRules &rules, const BufferModel &buffer) {
    // Judge has made sure that five reply bytes are there: address, function, code and two of CRC.
    const QByteArray reply = Bytes(buffer, rules.start, buffer.Count());
    const std::uint8_t marked = static_cast<std::uint8_t>(rules.function | ExceptionMarker);
    return static_cast<std::uint8_t>(reply[0]) == rules.address &&
           static_cast<std::uint8_t>(reply[1]) == marked && CrcMatches(reply);
}

ModelVerdict Exception(const ReplyRules &rules, const BufferModel &buffer) {
    const std::uint8_t code = buffer.At(rules.start + 2);
    const ExceptionText row = rules.request == Request::WriteSingle ? SingleWriteException(code)
                                                                    : MultipleWriteException(code);
    return {ModelVerdict::Kind::Exception,
            QStringLiteral("??") + QString::fromLatin1(row.text),
            row.mode,
            {}};
}

ModelVerdict Short(const ReplyRules &rules, const BufferModel &buffer) {
    const int count = buffer.Count();
    QString message = QStringLiteral("Not enough data received!");
    const std::uint8_t marked = static_cast<std::uint8_t>(rules.function | ExceptionMarker);
    // The second reply byte must have come. The number shown is the marked function, so an
    // exception to function 0x03 reads 83 whatever code follows it.
    if (count > rules.start + 1 && buffer.At(rules.start + 1) == marked)
        message = QStringLiteral("Error Code: %1 Hex. received!")
                      .arg(QString::number(marked, 16).toUpper().rightJustified(2, u'0'));
    return {ModelVerdict::Kind::Counted, message, IgnoreDisabled,
            HexText(Bytes(buffer, rules.start, count))};
}

} // namespace

void BufferModel::Deliver(const QByteArray &bytes) {
    for (char byte : bytes) {
        // The count runs 999, 1000, 1, and the byte after position 1000 overwrites position 1.
        // After such a wrap the count no longer tells how much came in.
        count_ = count_ == Size ? 1 : count_ + 1;
        positions_[static_cast<std::size_t>(count_ - 1)] = static_cast<std::uint8_t>(byte);
    }
    arrived_ = true;
}

// Members are initialized in the order of their declaration, so read is set before length and
// field use it. A read's 7 bytes are address, function, byte count, two data bytes and CRC.
ReplyRules::ReplyRules(Request request_, bool echo)
    : request(request_), read(request_ == Request::Read),
      address(static_cast<std::uint8_t>(RequestFrame(request_).at(0))),
      start(echo ? static_cast<int>(RequestFrame(request_).size()) : 0), length(read ? 7 : 8),
      function(static_cast<std::uint8_t>(RequestFrame(request_).at(1))),
      field(read ? QByteArray(1, 2) : RequestFrame(request_).mid(2, 2)) {}

ModelVerdict Judge(const ReplyRules &rules, const BufferModel &buffer) {
    if (!buffer.Arrived())
        return {ModelVerdict::Kind::Counted,
                QString::fromLatin1(rules.read ? ReadTexts.noReply : WriteTexts.noReply),
                IgnoreDisabled,
                {}};
    // A longer buffer counts as full length too, and only the bytes before End() are judged:
    // without echo, 7 for a read and 8 for a write.
    if (buffer.Count() >= rules.End())
        return FullLength(rules, buffer);
    // An exception reply is three bytes shorter than a write's reply, from the slave addressed,
    // with the request's function and bit 7 set, and a CRC that holds; a read has none.
    if (!rules.read && buffer.Count() == rules.End() - 3 && IsExceptionReply(rules, buffer))
        return Exception(rules, buffer);
    return Short(rules, buffer);
}

CheckOutcome PolicyModel::Apply(const ModelVerdict &verdict) {
    CheckOutcome outcome = Accepted;
    // An exception goes to the user at once and leaves retryCount alone.
    if (verdict.kind == ModelVerdict::Kind::Exception) {
        dialogs << QStringLiteral("%1|%2").arg(int(verdict.mode)).arg(verdict.message);
        outcome = ask_(verdict.message, verdict.mode);
    } else if (verdict.kind == ModelVerdict::Kind::Counted) {
        outcome = AutoRetry;
        if (++retryCount > FailuresBeforeAsking) {
            dialogs << QStringLiteral("0|%1").arg(verdict.message);
            outcome = ask_(verdict.message, IgnoreDisabled);
        }
    }
    // Tests for presence, not content: a short reply sets the label even when no reply byte came.
    if (verdict.label)
        receiveLabels << *verdict.label;
    return outcome;
}
