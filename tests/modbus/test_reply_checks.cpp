// The reply checks and the retry policy, attempt by attempt: each row is what the line returns
// to every attempt, and what the user chooses in the error dialog; the test plays the
// transaction's part (clear the buffer, send, check, until Accepted or Abort) and compares the
// outcome of every check, the dialogs with their modes, RetryCount and the texts Label_receive
// was given. Rows marked "known frame" use replies written out byte for byte, CRC included;
// the others are built with their CRC.

#include "engine_harness.h"

#include "link/receive_buffer.h"
#include "modbus/master_session.h"
#include "modbus/reply_checks.h"

#include <QCoreApplication>
#include <QTest>
#include <utility>

// QFETCH reads a column back by its exact type, so these types have to be known to the meta-type
// system under the names the tables use. The macro has to stand at global scope, which is why it
// comes before the unnamed namespace.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(QList<Answer>)
Q_DECLARE_METATYPE(QList<CheckOutcome>)

namespace {

// Joins mode and text so that one string comparison covers both: Dialog(0, "No message received!")
// gives "0|No message received!". The entries in engineHost.dialogs are compared with this form,
// so the two formats have to change together.
QString Dialog(int mode, const QString &message) {
    return QStringLiteral("%1|%2").arg(mode).arg(message);
}

// The parentheses matter: QList<int>(4, x) is four copies of x, while braces would make a list of
// the two numbers 4 and x.
QList<int> Repeat(int outcome, int times) {
    return QList<int>(times, outcome);
}

// Five attempts in all: four failures that are retried without a dialog, then the outcome of the
// fifth, which asks the user. FourSilentThen(Abort) therefore goes with a RetryCount of 5 and one
// dialog.
QList<int> FourSilentThen(int outcome) {
    return Repeat(AutoRetry, 4) << outcome;
}

// One entry for each time Label_receive is expected to be set, so the number of updates is checked
// along with the text.
QStringList Labels(const QByteArray &bytes, int times) {
    return QStringList(times, HexText(bytes));
}

// The reply with one byte changed.
QByteArray Corrupt(QByteArray reply, int position, char value) {
    // The reply was passed by value, so the caller's good frame stays intact for later rows. The
    // CRC is not worked out again: changing an address or function byte this way also breaks the
    // CRC, and the rows use that to show which check comes first.
    reply[position] = value;
    return reply;
}

// Builds slave 1's exception reply: address, function with its high bit set, code, CRC, five bytes
// together. Function 06h with code 02h gives 01 86 02 C3 A1, the known frame in the table below.
QByteArray Exception(std::uint8_t function, std::uint8_t code) {
    QByteArray body;
    body.append(1);
    body.append(static_cast<char>(function | 0x80));
    body.append(static_cast<char>(code));
    return WithCrc(body);
}

} // namespace

// The two table tests run once per row, and the other two set up a single case by hand. Each run
// builds its own EngineRig, so no retry count, buffer content or scripted choice passes from one
// row to the next.
class TestReplyChecks : public QObject {
    Q_OBJECT

private slots:
    void retryPolicy_data();
    void retryPolicy();
    void exceptionTables_data();
    void exceptionTables();
    void bytesArrivingWhileTheDialogIsOpenAreShown();
    void checksLeaveTheBufferAsTheyFoundIt();

private:
    QList<int> RunAttempts(EngineRig &rig, Request request);
};

// The transaction's loop, as far as the checks see it.
QList<int> TestReplyChecks::RunAttempts(EngineRig &rig, Request request) {
    // A bound for a policy that would go on retrying. The longest row needs seven attempts, so a
    // runaway loop ends as a wrong outcome list instead of a test that hangs.
    constexpr int MostAttempts = 12;
    QList<int> outcomes;
    // Reset once before the loop and not inside it: the count has to grow from attempt to attempt,
    // or the fifth failure would never be reached. It is left as it stands afterwards, because the
    // rows compare it.
    rig.session.Retry().count = 0;
    while (outcomes.size() < MostAttempts) {
        // The buffer is emptied before the line is asked to answer. Otherwise the bytes of a
        // failed attempt would stand in front of the next reply and shift every position the check
        // looks at.
        rig.session.Buffer().Clear();
        rig.line.Respond(RequestFrame(request));
        const CheckOutcome outcome = CheckFor(rig.session, request);
        outcomes << outcome;
        // AutoRetry and RetryChosen both lead to another attempt. They are kept apart in the list
        // because the first means no dialog and the second means the user was asked.
        if (outcome == Accepted || outcome == Abort)
            break;
    }
    return outcomes;
}

// Values in a row are matched to the columns by position, so each row below has to stream request,
// echo, answers, choices, outcomes, dialogs, count and labels in exactly this order and with these
// types.
void TestReplyChecks::retryPolicy_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QList<Answer>>("answers"); // per attempt; the last repeats
    QTest::addColumn<QList<CheckOutcome>>("choices");
    QTest::addColumn<QList<int>>("outcomes");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<int>("retryCount");
    QTest::addColumn<QStringList>("receiveLabels");

    // One answer that holds no bytes; as the last in its list it repeats for every attempt. With
    // the echo on, the line still returns the request, so the same value then means that only the
    // echo arrives.
    const QList<Answer> silence{Answer{}};
    // Good replies that later rows cut, corrupt or extend. The read reply has 7 bytes and the
    // write replies 8. Behind an echo of 8, 8, 11 or 13 bytes they end at counts 15, 16, 19 and
    // 21.
    const QByteArray read = GoodReply(Request::Read);
    const QByteArray single = GoodReply(Request::WriteSingle);
    const QByteArray multi = GoodReply(Request::WriteMulti);
    const QByteArray two = GoodReply(Request::WriteTwo);
    using O = QList<CheckOutcome>;

    // --- accepted replies, echo off and on (L = 7/15, 8/16, 8/19, 8/21) ---
    for (const auto &[name, request] :
         {std::pair{"03h", Request::Read}, std::pair{"06h", Request::WriteSingle},
          std::pair{"10h one", Request::WriteMulti}, std::pair{"10h two", Request::WriteTwo}}) {
        const QByteArray good = GoodReply(request);
        // addRow formats the row name printf-style, which newRow does not; the loop needs that to
        // give its rows distinct names.
        QTest::addRow("%s accepted", name)
            << request << false << QList<Answer>{Reply(good)} << O{} << QList<int>{Accepted}
            << QStringList{} << 0 << Labels(good, 1);
        // Judged at R = 0 the echo would fail on its function code: the reply follows the echo.
        QTest::addRow("%s accepted after the echo", name)
            << request << true << QList<Answer>{Reply(good)} << O{} << QList<int>{Accepted}
            << QStringList{} << 0 << Labels(good, 1);
        // Each pair is the tick of arrival and the bytes. The reply is split after its first and
        // fourth byte, so a read comes as 1 + 3 + 3 bytes and a write as 1 + 3 + 4. The label is
        // still set just once, with the whole reply.
        QTest::addRow("%s in three chunks", name)
            << request << false
            << QList<Answer>{{{1, good.left(1)}, {3, good.mid(1, 3)}, {6, good.mid(4)}}} << O{}
            << QList<int>{Accepted} << QStringList{} << 0 << Labels(good, 1);
    }

    // --- a silent slave: four silent retries, the fifth asks; Retry asks again at once ---
    QTest::newRow("03h silent, Abort")
        << Request::Read << false << silence << O{Abort} << FourSilentThen(Abort)
        << QStringList{Dialog(0, "No message received!")} << 5 << QStringList{};
    // The write checks put a space before the exclamation mark here, the read check does not.
    // Dialog texts are compared exactly, so the two spellings must not be merged.
    QTest::newRow("06h silent, Abort")
        << Request::WriteSingle << false << silence << O{Abort} << FourSilentThen(Abort)
        << QStringList{Dialog(0, "No message received !")} << 5 << QStringList{};
    QTest::newRow("10h silent, Abort")
        << Request::WriteMulti << false << silence << O{Abort} << FourSilentThen(Abort)
        << QStringList{Dialog(0, "No message received !")} << 5 << QStringList{};
    // Choosing Retry does not reset the count. The sixth and seventh failures therefore ask at
    // once, with no new round of silent retries: three dialogs and a count of 7.
    QTest::newRow("03h silent, Retry, Retry, Abort")
        << Request::Read << false << silence << O{RetryChosen, RetryChosen, Abort}
        << (FourSilentThen(RetryChosen) << RetryChosen << Abort)
        << QStringList(3, Dialog(0, "No message received!")) << 7 << QStringList{};
    // Acceptance leaves the count where it was, here at 5. The silent attempts set no label, so
    // the single label comes from the sixth attempt.
    QTest::newRow("03h silent five times, Retry, then answers")
        << Request::Read << false << QList<Answer>{{}, {}, {}, {}, {}, Reply(read)}
        << O{RetryChosen} << (FourSilentThen(RetryChosen) << Accepted)
        << QStringList{Dialog(0, "No message received!")} << 5 << Labels(read, 1);
    // One failure fewer than is needed for a dialog: the count stops at 4 and the user is not
    // asked.
    QTest::newRow("06h silent four times, then answers")
        << Request::WriteSingle << false << QList<Answer>{{}, {}, {}, {}, Reply(single)} << O{}
        << (Repeat(AutoRetry, 4) << Accepted) << QStringList{} << 4 << Labels(single, 1);
    // The first wait ends after one watchdog period; a reply later than that is no reply.
    QTest::newRow("03h reply after the first wait, then in time")
        << Request::Read << false << QList<Answer>{Reply(read, 25), Reply(read, 2)} << O{}
        << QList<int>{AutoRetry, Accepted} << QStringList{} << 1 << Labels(read, 1);
    // The second wait is restarted at the first byte: the rest may come later than one
    // period after the request, but not later than one period after the first byte.
    QTest::newRow("03h rest within a period of the first byte")
        << Request::Read << false << QList<Answer>{{{7, read.left(1)}, {14, read.mid(1)}}} << O{}
        << QList<int>{Accepted} << QStringList{} << 0 << Labels(read, 1);
    // The second wait is restarted at the first byte and bounded again.
    QTest::newRow("03h rest after the second wait, then in time")
        << Request::Read << false
        << QList<Answer>{{{2, read.left(3)}, {30, read.mid(3)}}, Reply(read, 2)} << O{}
        << QList<int>{AutoRetry, Accepted} << QStringList{} << 1
        << QStringList{HexText(read.left(3)), HexText(read)};

    // --- exception replies to writes: at once, RetryCount untouched, label untouched ---
    QTest::newRow("06h exception 02 (known frame), Ignore")
        << Request::WriteSingle << false << QList<Answer>{Reply(Hex("01 86 02 C3 A1"))}
        << O{Accepted} << QList<int>{Accepted}
        << QStringList{Dialog(1, "?? Register No. Error Reported!")} << 0 << QStringList{};
    // The dialog opens on the third attempt although the silent retries are not used up, and the
    // count stays at the 2 left by the silent attempts.
    QTest::newRow("06h exception after two failures keeps RetryCount")
        << Request::WriteSingle << false << QList<Answer>{{}, {}, Reply(Hex("01 86 02 C3 A1"))}
        << O{Accepted} << QList<int>{AutoRetry, AutoRetry, Accepted}
        << QStringList{Dialog(1, "?? Register No. Error Reported!")} << 2 << QStringList{};
    // The user's choice is handed back as the outcome, and the label is filled by the accepted
    // reply alone.
    QTest::newRow("06h exception, Retry, then accepted")
        << Request::WriteSingle << false
        << QList<Answer>{Reply(Hex("01 86 02 C3 A1")), Reply(single)} << O{RetryChosen}
        << QList<int>{RetryChosen, Accepted}
        << QStringList{Dialog(1, "?? Register No. Error Reported!")} << 0 << Labels(single, 1);
    // The function byte is 90h, that is 10h with the high bit set; code 02h has its own text in
    // the table for 10h as well.
    QTest::newRow("10h exception 02 (known frame)")
        << Request::WriteMulti << false << QList<Answer>{Reply(Hex("01 90 02 CD C1"))}
        << O{Accepted} << QList<int>{Accepted}
        << QStringList{Dialog(1, "?? Register No. Error Reported!")} << 0 << QStringList{};
    QTest::newRow("10h exception 03 (known frame) falls to the last row")
        << Request::WriteMulti << false << QList<Answer>{Reply(Hex("01 90 03 0C 01"))} << O{Abort}
        << QList<int>{Abort} << QStringList{Dialog(0, "?? Not enough data received!")} << 0
        << QStringList{};
    // Five bytes are an exception reply only when they are this slave's answer to this request
    // with a CRC that holds. Anything else of that length is a short reply: counted, silent
    // retries first, and never with Ignore, so noise cannot be accepted as the slave's refusal.
    const QByteArray noise = Hex("07 55 01 00 00");
    // The function byte 55h is not 86h, so no error code is named. Unlike a silent attempt, each
    // short reply sets the label, which gives five labels for five attempts.
    QTest::newRow("06h five bytes of noise are a short reply")
        << Request::WriteSingle << false << QList<Answer>{Reply(noise)} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Not enough data received!")} << 5
        << Labels(noise, 5);
    // The address is the wrong part here. It rules out an exception reply, yet the text still
    // names code 90h: naming the code depends on the function byte and not on the address.
    const QByteArray otherSlave = Hex("02 90 02 3D C1");
    QTest::newRow("10h exception from another slave is a short reply")
        << Request::WriteMulti << false << QList<Answer>{Reply(otherSlave)} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Error Code: 90 Hex. received!")} << 5
        << Labels(otherSlave, 5);
    // The last byte is A2 instead of A1, which makes the CRC fail while address and function still
    // fit the request.
    const QByteArray badCrc = Hex("01 86 02 C3 A2");
    QTest::newRow("06h exception with a bad CRC is a short reply naming its code")
        << Request::WriteSingle << false << QList<Answer>{Reply(badCrc)} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Error Code: 86 Hex. received!")} << 5
        << Labels(badCrc, 5);
    // 83h is 03h with the high bit set. To a 06h request only 86h counts as the marker, so this
    // reply gets the plain text without a code.
    const QByteArray otherFunction = Hex("01 83 02 C0 F1");
    QTest::newRow("06h exception to another function is a short reply")
        << Request::WriteSingle << false << QList<Answer>{Reply(otherFunction)} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Not enough data received!")} << 5
        << Labels(otherFunction, 5);
    // Five bytes is also the length of an exception reply, but the function byte is still 06h.
    // Length alone must not open the exception dialog: the attempt is counted and retried
    // silently.
    const QByteArray cutShort = GoodReply(Request::WriteSingle).left(5);
    QTest::newRow("06h reply cut short after five bytes, then whole")
        << Request::WriteSingle << false << QList<Answer>{Reply(cutShort), Reply(single)} << O{}
        << QList<int>{AutoRetry, Accepted} << QStringList{} << 1
        << QStringList{HexText(cutShort), HexText(single)};
    // The echo of a two-register write takes 13 bytes, so the 5 bytes of the exception reply end
    // at count 18.
    QTest::newRow("10h two, echo on, exception found at count 18")
        << Request::WriteTwo << true << QList<Answer>{Reply(Hex("01 90 02 CD C1"))} << O{Accepted}
        << QList<int>{Accepted} << QStringList{Dialog(1, "?? Register No. Error Reported!")} << 0
        << QStringList{};
    // The echo takes 8 bytes, so the exception reply occupies positions 8 to 12 and its code 07h
    // stands at position 10.
    QTest::newRow("06h echo on, exception after the echo")
        << Request::WriteSingle << true << QList<Answer>{Reply(Hex("01 86 07 03 A2"))}
        << O{Accepted} << QList<int>{Accepted}
        << QStringList{Dialog(1, "?? Write-in Error reported!")} << 0 << QStringList{};

    // --- a read has no exception path: its exception reply is a short reply ---
    const QByteArray readException = Hex("01 83 02 C0 F1");
    // The same kind of five-byte frame that ends a write at once goes through the four silent
    // retries here, and the fifth dialog has mode 0.
    QTest::newRow("03h exception (known frame) counted as short reply")
        << Request::Read << false << QList<Answer>{Reply(readException)} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Error Code: 83 Hex. received!")} << 5
        << Labels(readException, 5);
    // The function byte is taken at position 8 + 1 = 9. Position 1 holds the echo's own 03h and
    // would give no error code. The label leaves the echo out.
    QTest::newRow("03h exception after the echo")
        << Request::Read << true << QList<Answer>{Reply(readException)} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Error Code: 83 Hex. received!")} << 5
        << Labels(readException, 5);

    // --- short replies ---
    QTest::newRow("03h four bytes: a read has no exception length")
        << Request::Read << false << QList<Answer>{Reply(Hex("01 83 02 C0"))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Error Code: 83 Hex. received!")} << 5
        << Labels(Hex("01 83 02 C0"), 5);
    // The function byte is there but is plain 03h, so the text names no code.
    QTest::newRow("03h three bytes (known frame)")
        << Request::Read << false << QList<Answer>{Reply(Hex("01 03 02"))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Not enough data received!")} << 5
        << Labels(Hex("01 03 02"), 5);
    // A data-available event that brings no byte still sets the flag: not a silent slave.
    QTest::newRow("03h empty data-available event")
        << Request::Read << false << QList<Answer>{Reply(QByteArray())} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Not enough data received!")} << 5
        << QStringList(5, "");
    // The reply stops before its function byte, so there is nothing to take an error code from.
    QTest::newRow("03h only the address byte")
        << Request::Read << false << QList<Answer>{Reply(Hex("01"))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Not enough data received!")} << 5
        << Labels(Hex("01"), 5);
    // Bytes did arrive, so this is a short reply and not a silent slave. With the echo left out
    // nothing remains to show: five empty strings mean that the label was set five times to
    // nothing, whereas an empty list means it was not set.
    QTest::newRow("06h only the echo arrives")
        << Request::WriteSingle << true << silence << O{Abort} << FourSilentThen(Abort)
        << QStringList{Dialog(0, "Not enough data received!")} << 5 << QStringList(5, "");
    // Six attempts: four silent, the fifth answered with Retry, the sixth with Abort. That makes
    // two dialogs, six empty labels and a count of 6.
    QTest::newRow("10h two, echo on, only the echo arrives")
        << Request::WriteTwo << true << silence << O{RetryChosen, Abort}
        << (FourSilentThen(RetryChosen) << Abort)
        << QStringList(2, Dialog(0, "Not enough data received!")) << 6 << QStringList(6, "");
    // Four bytes are not L - 3, so the marker makes it an error code, not an exception.
    QTest::newRow("06h four bytes with the exception marker")
        << Request::WriteSingle << false << QList<Answer>{Reply(Hex("01 86 02 C3"))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Error Code: 86 Hex. received!")} << 5
        << Labels(Hex("01 86 02 C3"), 5);
    // Everything up to the CRC is present and correct, but two bytes are missing. The fields of a
    // reply this short are not accepted on their own.
    QTest::newRow("10h six bytes")
        << Request::WriteMulti << false << QList<Answer>{Reply(multi.left(6))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Not enough data received!")} << 5
        << Labels(multi.left(6), 5);
    // With the 11-byte echo an exception reply ends at count 16; 17 is merely short.
    QTest::newRow("10h one, echo on, exception marker at count 17 is short")
        << Request::WriteMulti << true << QList<Answer>{Reply(Hex("01 90 02 CD C1 00"))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Error Code: 90 Hex. received!")} << 5
        << Labels(Hex("01 90 02 CD C1 00"), 5);

    // --- full-length replies judged field by field, the CRC last ---
    QTest::newRow("03h wrong address, bad CRC")
        << Request::Read << false << QList<Answer>{Reply(Corrupt(read, 0, 2))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Slave Address returned does not match!")}
        << 5 << QStringList{};
    // From here on the reply has its full length and fails on a field. Such a failure is counted
    // and retried like a short one, but leaves the label alone, hence the empty label lists.
    QTest::newRow("03h wrong function, bad CRC")
        << Request::Read << false << QList<Answer>{Reply(Corrupt(read, 1, 4))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Function No. returned does not match!")}
        << 5 << QStringList{};
    // Byte 2 says 4 instead of 2. The reply is still judged at its expected 7 bytes: the length
    // comes from the request and is not read from this byte.
    QTest::newRow("03h wrong byte count, bad CRC")
        << Request::Read << false << QList<Answer>{Reply(Corrupt(read, 2, 4))} << O{Abort}
        << FourSilentThen(Abort)
        << QStringList{Dialog(0, "Number of Bytes Received does not match!")} << 5 << QStringList{};
    // In a read reply the CRC stands at positions 5 and 6, low byte first. This row breaks the low
    // byte and the next the high one, so a check that compared just one of them would be noticed.
    QTest::newRow("03h wrong CRC low byte (known frame)")
        << Request::Read << false << QList<Answer>{Reply(Corrupt(read, 5, 0x00))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Received CRC does not match!")} << 5
        << QStringList{};
    // With the 8-byte echo in front, the broken byte lies at position 14 of the buffer.
    QTest::newRow("03h wrong CRC high byte after the echo")
        << Request::Read << true << QList<Answer>{Reply(Corrupt(read, 6, 0x00))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Received CRC does not match!")} << 5
        << QStringList{};
    // These write frames get a fresh CRC from WithCrc, so the field named in the row is the one
    // thing that can make the check fail.
    QTest::newRow("06h wrong address")
        << Request::WriteSingle << false << QList<Answer>{Reply(WithCrc(Hex("02 06 00 01 00 03")))}
        << O{Abort} << FourSilentThen(Abort)
        << QStringList{Dialog(0, "Slave Address returned does not match !")} << 5 << QStringList{};
    // A reply to a read, eight bytes long, where a 06h reply is expected: the function is wrong
    // while address, register and length fit.
    QTest::newRow("06h wrong function")
        << Request::WriteSingle << false << QList<Answer>{Reply(WithCrc(Hex("01 03 00 01 00 03")))}
        << O{Abort} << FourSilentThen(Abort)
        << QStringList{Dialog(0, "Function No. returned does not match !")} << 5 << QStringList{};
    // The reply names register 0101h instead of 0001h. Together with the 10h row below, which
    // changes the low byte, it shows that both halves of the register number are compared.
    QTest::newRow("06h wrong register high byte")
        << Request::WriteSingle << false << QList<Answer>{Reply(WithCrc(Hex("01 06 01 01 00 03")))}
        << O{Abort} << FourSilentThen(Abort)
        << QStringList{Dialog(0, "Parameter No. Received does not match !")} << 5 << QStringList{};
    // Register 0002h instead of 0001h, a difference in byte 3 alone.
    QTest::newRow("10h wrong register low byte")
        << Request::WriteMulti << false << QList<Answer>{Reply(WithCrc(Hex("01 10 00 02 00 01")))}
        << O{Abort} << FourSilentThen(Abort)
        << QStringList{Dialog(0, "Parameter No. Received does not match !")} << 5 << QStringList{};
    // Byte 6 of the eight is the CRC's low byte; behind the 13-byte echo it lies at position 19 of
    // the buffer.
    QTest::newRow("10h two, bad CRC after the echo")
        << Request::WriteTwo << true << QList<Answer>{Reply(Corrupt(two, 6, 0x00))} << O{Abort}
        << FourSilentThen(Abort) << QStringList{Dialog(0, "Received CRC does not match !")} << 5
        << QStringList{};
    // The parentheses make five copies of the corrupt reply, one for each failure up to the
    // dialog, and the good reply follows as the sixth. The corrupt ones set no label, so one label
    // remains.
    QTest::newRow("06h bad CRC, Retry, then accepted")
        << Request::WriteSingle << false
        << (QList<Answer>(5, Reply(Corrupt(single, 7, 0x00))) << Reply(single)) << O{RetryChosen}
        << (FourSilentThen(RetryChosen) << Accepted)
        << QStringList{Dialog(0, "Received CRC does not match !")} << 5 << Labels(single, 1);

    // --- fields that are not examined, and bytes beyond the reply ---
    const QByteArray otherValue = WithCrc(Hex("01 06 00 01 12 34"));
    // The reply confirms a value of 1234h and is accepted: of a write reply the address, function,
    // register and CRC are compared, but not the value.
    QTest::newRow("06h value field differs from the value written")
        << Request::WriteSingle << false << QList<Answer>{Reply(otherValue)} << O{}
        << QList<int>{Accepted} << QStringList{} << 0 << Labels(otherValue, 1);
    const QByteArray quantityTwo = WithCrc(Hex("01 10 00 01 00 02"));
    // Bytes 4 and 5 of the reply hold the quantity. They take part in the CRC, but are not
    // compared with the number of registers written.
    QTest::newRow("10h one register, reply says quantity 2")
        << Request::WriteMulti << false << QList<Answer>{Reply(quantityTwo)} << O{}
        << QList<int>{Accepted} << QStringList{} << 0 << Labels(quantityTwo, 1);
    // Ten bytes arrive and the first seven are judged. The CRC is taken at its place in the
    // expected length and not at the end of the buffer, and the label shows just those seven.
    QTest::newRow("03h extra bytes ignored")
        << Request::Read << false << QList<Answer>{Reply(read + Hex("AA BB CC"))} << O{}
        << QList<int>{Accepted} << QStringList{} << 0 << Labels(read, 1);
    // 13 bytes of echo, 8 of reply and 1 more make 22. The label holds the eight in the middle, so
    // it is bounded on both sides.
    QTest::newRow("10h two, echo on, extra bytes ignored")
        << Request::WriteTwo << true << QList<Answer>{Reply(two + Hex("FF"))} << O{}
        << QList<int>{Accepted} << QStringList{} << 0 << Labels(two, 1);
}

// Runs one row to its end and then compares everything it left behind. The first comparison that
// fails ends the row, so the outcomes come first: they explain most differences in the later ones.
void TestReplyChecks::retryPolicy() {
    QFETCH(Request, request);
    QFETCH(bool, echo);
    QFETCH(QList<Answer>, answers);
    QFETCH(QList<CheckOutcome>, choices);

    EngineRig rig;
    // Two separate switches: this one makes the engine step over the echo, the next makes the line
    // produce it. They are set alike, because a mismatch would have the echo judged as the reply,
    // or the reply skipped as an echo.
    rig.session.SetEchoSuppression(echo);
    rig.line.echo = echo;
    rig.line.answers = answers;
    rig.engineHost.choices = choices;

    const QList<int> outcomes = RunAttempts(rig, request);

    // QTEST looks up the expected value by column name in the current row, so the string has to be
    // spelled as in addColumn.
    QTEST(outcomes, "outcomes");
    QTEST(rig.engineHost.dialogs, "dialogs");
    // The type compared has to be that of the column, hence the conversion to int.
    QTEST(int(rig.session.Retry().count), "retryCount");
    QTEST(rig.engineHost.receiveLabels, "receiveLabels");
    QVERIFY(rig.engineHost.choices.isEmpty()); // every scripted choice was asked for
}

// Sends every listed exception code once to each kind of write. The two tables differ in codes,
// texts and modes, so neither can stand in for the other.
void TestReplyChecks::exceptionTables_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("mode");

    // The code goes into the row name in hex, so a failing row reads for example "06h code 71".
    const auto single = [](int code, const char *message, int mode) {
        QTest::addRow("06h code %02X", code)
            << Request::WriteSingle << code << QString::fromLatin1(message) << mode;
    };
    single(0x01, "?? Function Error reported!", 1);
    single(0x02, "?? Register No. Error Reported!", 1);
    single(0x03, "?? Write-in Upper/lower Limit Error", 1);
    single(0x07, "?? Write-in Error reported!", 1);
    single(0x71, "?? CRC Error reported!", 1);
    single(0x72, "?? Parity Error reported!", 1);
    single(0x73, "?? Framing/Overrun Error reported!", 1);
    // Codes without an entry of their own share one fallback text, which for 06h keeps mode 1.
    // Code 00h is among them and is not taken for "no exception".
    single(0x04, "?? Not enough data received!", 1);
    single(0x21, "?? Not enough data received!", 1);
    single(0x00, "?? Not enough data received!", 1);

    // The limit and write-in errors have codes 21h and 22h here, against 03h and 07h for 06h. Code
    // 01h and the fallback use mode 0 instead of 1.
    const auto multiple = [](int code, const char *message, int mode) {
        QTest::addRow("10h code %02X", code)
            << Request::WriteMulti << code << QString::fromLatin1(message) << mode;
    };
    multiple(0x01, "?? Function Error reported!", 0);
    multiple(0x02, "?? Register No. Error Reported!", 1);
    multiple(0x21, "?? Write-in Upper/lower Limit Error", 1);
    multiple(0x22, "?? Write-in Error reported by!", 1);
    // 03h, 07h and 71h have texts of their own in the 06h table but fall to the fallback here,
    // which shows that the tables are not shared. FFh is the largest value the code byte can take.
    multiple(0x03, "?? Not enough data received!", 0);
    multiple(0x07, "?? Not enough data received!", 0);
    multiple(0x71, "?? Not enough data received!", 0);
    multiple(0xFF, "?? Not enough data received!", 0);
}

void TestReplyChecks::exceptionTables() {
    QFETCH(Request, request);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, mode);

    EngineRig rig;
    // Taken from byte 1 of the request itself, so that the exception answers this very request;
    // with any other function it would count as a short reply.
    const std::uint8_t function = static_cast<std::uint8_t>(RequestFrame(request).at(1));
    rig.line.answers = {Reply(Exception(function, static_cast<std::uint8_t>(code)))};
    // RetryChosen tells the paths apart: a short reply would return AutoRetry on this first
    // attempt without a dialog, and a good one Accepted.
    rig.engineHost.choices = {RetryChosen};
    // A single attempt is made here by hand. RunAttempts would go on after RetryChosen, meet the
    // same exception again and find no choice left.
    rig.session.Buffer().Clear();
    rig.line.Respond(RequestFrame(request));

    QCOMPARE(CheckFor(rig.session, request), RetryChosen);
    QCOMPARE(rig.engineHost.dialogs, QStringList{Dialog(mode, message)});
    QCOMPARE(rig.session.Retry().count, 0);
}

// The label shows what stands in the buffer once the dialog has closed, not when it opened.
void TestReplyChecks::bytesArrivingWhileTheDialogIsOpenAreShown() {
    EngineRig rig;
    const QByteArray read = GoodReply(Request::Read);
    // Three bytes arrive at tick 1 and two more at tick 30. By then the wait for the rest is over,
    // so the check judges three bytes.
    rig.line.answers = {{{1, read.left(3)}, {30, read.mid(3, 2)}}};
    // The dialog stays open for 40 ticks, long enough for the bytes of tick 30 to reach the buffer
    // before it closes.
    rig.engineHost.dialogTicks = 40;
    rig.engineHost.choices = {Abort};
    // Set to the number of silent retries beforehand, so that a single call is enough to open the
    // dialog.
    rig.session.Retry().count = SilentRetries; // the fifth failure opens the dialog
    rig.session.Buffer().Clear();
    rig.line.Respond(RequestFrame(Request::Read));

    QCOMPARE(CheckReadReply(rig.session, 1, 3, 2), Abort);
    QCOMPARE(rig.engineHost.dialogs, QStringList{Dialog(0, "Not enough data received!")});
    // Five bytes, although the judgement was made on three. If the label were filled before the
    // dialog, or from a copy taken then, it would show three.
    QCOMPARE(rig.engineHost.labelReceive, HexText(read.left(5)));
}

// Uses the fullest case, an echo, a reply and extra bytes together, to show that the check reads
// through the buffer without removing the echo or cutting off the surplus.
void TestReplyChecks::checksLeaveTheBufferAsTheyFoundIt() {
    EngineRig rig;
    rig.session.SetEchoSuppression(true);
    rig.line.echo = true;
    rig.line.answers = {Reply(GoodReply(Request::WriteTwo) + Hex("01 02"))};
    rig.session.Buffer().Clear();
    rig.line.Respond(RequestFrame(Request::WriteTwo));

    QCOMPARE(CheckFor(rig.session, Request::WriteTwo), Accepted);
    // A copy, so that the comparisons below all look at the state right after the check.
    const ReceiveBuffer judged = rig.session.Buffer();
    // 13 bytes of echo, 8 of reply and 2 extra.
    QCOMPARE(judged.count, 23);
    QVERIFY(judged.dataArrived);
    const QByteArray expected =
        RequestFrame(Request::WriteTwo) + GoodReply(Request::WriteTwo) + Hex("01 02");
    // Both sides are brought to std::uint8_t: QCOMPARE wants one type, and a plain char may be
    // negative for bytes from 80h up.
    for (int k = 0; k < judged.count; ++k)
        QCOMPARE(judged.Byte(k), static_cast<std::uint8_t>(expected.at(k)));
}

// Provides a QCoreApplication without any GUI. The moc file has to be included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReplyChecks)
#include "test_reply_checks.moc"
