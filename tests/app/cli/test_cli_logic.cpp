// The command line's pure parts: the arguments to a validated record (every fault named, exit
// status 2, nothing above 65535 cut down), an attempt's record to its text line and JSON object,
// the summary, and the exit status.

#include "app/cli/cli_exit.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_reconnect.h"
#include "app/cli/cli_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <limits>

namespace {

// Splitting on single spaces and dropping empty parts means no argument built here can be empty or
// contain a space. Element 0 is the program's name, which the parser is given along with the rest,
// so every row lists only what a user would type after it.
QStringList Args(const QString &line) {
    return QStringList{QStringLiteral("modbus-rtu-cli")} + line.split(u' ', Qt::SkipEmptyParts);
}

// Builds one fixed read of register 0 on slave 1, so tests differ only in cause, received bytes
// and reply time. The attempt is 2 and the port is COM3, and the expected JSON and text lines
// spell both out; changing a constant here breaks those strings.
TrafficRecord ReadRecord(TrafficCause cause, const QByteArray &received,
                         std::optional<TrafficMicros> replyTime) {
    TrafficRecord record;
    record.wallClockMs = 1'767'225'600'123; // 2026-01-01T00:00:00.123Z
    record.command = QStringLiteral("read");
    record.attempt = 2;
    record.slave = 1;
    record.comNumber = 3;
    record.function = 3;
    record.request = QByteArray::fromHex("010300000001840A");
    record.received = received;
    record.replyTime = replyTime;
    // The source follows from the time, so a record never claims a source without a time. The JSON
    // shows the pair as 4.321 with "handed", or null with an empty string.
    record.replyTimeSource = replyTime ? ReplyTimeSource::Handed : ReplyTimeSource::None;
    record.cause = cause;
    return record;
}

} // namespace

// Qt Test calls the private slots one by one; a slot with a partner ending in _data runs once for
// each row that partner adds, and QFETCH reads the row's columns by name. The class has no fields,
// so no slot depends on another having run. A column's name and type must agree between the two
// partners, because QFETCH looks them up at run time.
class TestCliLogic : public QObject {
    Q_OBJECT

private slots:
    void parsesValidCommandLines_data();
    void parsesValidCommandLines();
    void refusesBadInputNamingTheArgument_data();
    void refusesBadInputNamingTheArgument();
    void negativeNumbersAreValuesNamedWithTheirRange_data();
    void negativeNumbersAreValuesNamedWithTheirRange();
    void countZeroRepeatsUntilASignal();
    void takesMetricsFile_data();
    void takesMetricsFile();
    void parsesListen_data();
    void parsesListen();
    void answersHelpAndVersion();
    void attemptAsJson_data();
    void attemptAsJson();
    void attemptAsText();
    void attemptNamesItsRepetition_data();
    void attemptNamesItsRepetition();
    void summaryOfARun();
    void foundAddresses();
    void exitStatus_data();
    void exitStatus();
    void reconnectWaits_data();
    void reconnectWaits();
};

// Each row gives a whole command line and the fields expected from it. Index 3 and port 1 recur
// because they are the defaults when --baud and --port are left out; 115200 gives index 7.
void TestCliLogic::parsesValidCommandLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value1");
    QTest::addColumn<int>("value2");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("comNumber");
    QTest::addColumn<QString>("entryOverride");

    const auto read = static_cast<int>(CliCommand::Read);
    QTest::newRow("defaults") << "read 0" << read << 0 << 0 << 0 << 3 << 1 << "";
    // The lower-case com3 must still be read as port 3, and 0x10 as register 16. A COM name sets
    // the number and leaves entryOverride empty, while a device path or tcp address goes into
    // entryOverride whole and leaves the number at its default of 1.
    QTest::newRow("hex register, 115200, COM3")
        << "--baud 115200 --port com3 read 0x10" << read << 16 << 0 << 0 << 7 << 3 << "";
    // 65535 is the largest value a 16-bit register or address can hold, so this row is the
    // accepting side of the limit that "read 65536" tests from the other side.
    QTest::newRow("largest values")
        << "write2 65535 65535 0" << static_cast<int>(CliCommand::Write2) << 65535 << 65535 << 0
        << 3 << 1 << "";
    QTest::newRow("06h on a device")
        << "--port /dev/ttyUSB0 write 7 1234" << static_cast<int>(CliCommand::Write) << 7 << 1234
        << 0 << 3 << 1 << "/dev/ttyUSB0";
    QTest::newRow("10h over TCP") << "--port tcp://10.0.0.5:4001 write10 1 2"
                                  << static_cast<int>(CliCommand::Write10) << 1 << 2 << 0 << 3 << 1
                                  << "tcp://10.0.0.5:4001";
    QTest::newRow("scan") << "scan" << static_cast<int>(CliCommand::Scan) << 0 << 0 << 0 << 3 << 1
                          << "";
    QTest::newRow("low latency") << "--low-latency --port /dev/ttyUSB1 read 2" << read << 2 << 0
                                 << 0 << 3 << 1 << "/dev/ttyUSB1";
}

void TestCliLogic::parsesValidCommandLines() {
    QFETCH(QString, line);
    QFETCH(int, command);
    QFETCH(int, reg);
    QFETCH(int, value1);
    QFETCH(int, value2);
    QFETCH(int, baudIndex);
    QFETCH(int, comNumber);
    QFETCH(QString, entryOverride);

    // The parse result is a variant of options, a usage error or information text. The pointer
    // taken from it points into this local, so it must stay alive until the last comparison.
    const CliParse parse = ParseCliArguments(Args(line));
    const auto *options = std::get_if<CliOptions>(&parse);
    // The message asks get_if before it calls std::get, because std::get throws
    // std::bad_variant_access when the variant holds another alternative. QVERIFY2 returns from
    // the slot on failure, so options is not null below.
    QVERIFY2(options,
             qPrintable(std::get_if<CliUsageError>(&parse) ? std::get<CliUsageError>(parse).message
                                                           : QStringLiteral("not options")));
    QCOMPARE(static_cast<int>(options->command), command);
    QCOMPARE(options->request.reg, reg);
    QCOMPARE(options->request.value1, value1);
    QCOMPARE(options->request.value2, value2);
    QCOMPARE(options->line.BaudIndex, baudIndex);
    QCOMPARE(options->comNumber, comNumber);
    QCOMPARE(options->entryOverride, entryOverride);
    // The expected flag is read off the command line itself, so every row also checks that low
    // latency stays off unless it was asked for.
    QCOMPARE(options->lowLatency, line.contains(u"--low-latency"));
}

// The second column is a piece of text the error must contain, usually the argument at fault. The
// rows mostly sit just outside a limit, so moving a limit in the parser means moving its row too.
void TestCliLogic::refusesBadInputNamingTheArgument_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("named");
    QTest::newRow("register above 65535") << "read 65536"
                                          << "REGISTER";
    // Cut to 16 bits, 70000 would become 4464 (70000 - 65536) and be written to the device as if
    // the user had asked for it. The row demands an error instead.
    QTest::newRow("value above 65535, never its low 16 bits") << "write 0 70000"
                                                              << "VALUE";
    QTest::newRow("second value above 65535") << "write2 0 1 65536"
                                              << "VALUE2";
    QTest::newRow("negative value") << "write 0 -1"
                                    << "1";
    QTest::newRow("value with letters") << "write 0 12ab"
                                        << "VALUE";
    // This number does not fit in 32 bits, so the conversion itself can fail before any range
    // check; the error must name VALUE all the same.
    QTest::newRow("value beyond 32 bits") << "write 0 99999999999"
                                          << "VALUE";
    // 0 and 255 are the neighbours of the accepted range, 1 to 254.
    QTest::newRow("slave 0") << "--slave 0 read 0"
                             << "--slave";
    QTest::newRow("slave 255") << "--slave 255 read 0"
                               << "--slave";
    QTest::newRow("baud not offered") << "--baud 14400 read 0"
                                      << "--baud";
    QTest::newRow("parity") << "--parity mark read 0"
                            << "--parity";
    QTest::newRow("data bits") << "--data-bits 9 read 0"
                               << "--data-bits";
    QTest::newRow("stop bits") << "--stop-bits 3 read 0"
                               << "--stop-bits";
    QTest::newRow("timeout 0") << "--timeout 0 read 0"
                               << "--timeout";
    QTest::newRow("timeout above 20000") << "--timeout 20001 read 0"
                                         << "--timeout";
    QTest::newRow("response delay below 5") << "--response-delay 4 read 0"
                                            << "--response-delay";
    QTest::newRow("response delay above 2000") << "--response-delay 2001 read 0"
                                               << "--response-delay";
    // Both values are within their own limits, so only the combination is refused, and the message
    // must name the two options together. One unit of response delay stands for 10 ms in the
    // summary, so 10 even agrees with a timeout of 100 and is still refused.
    QTest::newRow("timeout and response delay") << "--timeout 100 --response-delay 10 read 0"
                                                << "--timeout and --response-delay";
    QTest::newRow("late window above 60000") << "--late-window 60001 read 0"
                                             << "--late-window";
    QTest::newRow("retries above 100") << "--retries 101 read 0"
                                       << "--retries";
    // The whole message is expected here because its lower bound matters: 0 is a valid count, so
    // the range starts at 0 and not at 1.
    QTest::newRow("count negative") << "--count -1 read 0"
                                    << "--count: -1 is out of range (0 to 100000000)";
    QTest::newRow("interval negative word") << "--interval soon read 0"
                                            << "--interval";
    QTest::newRow("port scheme") << "--port udp://h:1 read 0"
                                 << "--port";
    QTest::newRow("port without number") << "--port tcp://host read 0"
                                         << "--port";
    QTest::newRow("COM0") << "--port COM0 read 0"
                          << "--port";
    QTest::newRow("unknown option") << "--bogus read 0"
                                    << "bogus";
    QTest::newRow("option without value") << "read 0 --slave"
                                          << "slave";
    QTest::newRow("low latency with a value") << "--low-latency=1 read 0"
                                              << "low-latency";
    // Both values are valid slaves on their own. A repeated option is an error, so neither the
    // first nor the last one quietly wins.
    QTest::newRow("option twice") << "--slave 2 --slave 3 read 0"
                                  << "--slave";
    QTest::newRow("no command") << "--json"
                                << "command";
    QTest::newRow("unknown command") << "peek 0"
                                     << "peek";
    QTest::newRow("missing register") << "read"
                                      << "REGISTER";
    QTest::newRow("missing value") << "write 1"
                                   << "VALUE";
    // The quotes are part of the expected text: the surplus argument is quoted back as typed, so a
    // bare 2 elsewhere in the message would not satisfy the row.
    QTest::newRow("extra argument") << "read 1 2"
                                    << "\"2\"";
    // Both ends are valid addresses; the order alone is at fault, and the range is not turned
    // round for the user.
    QTest::newRow("scan range reversed") << "scan 20-10"
                                         << "scan range";
    QTest::newRow("scan range beyond 254") << "scan 1-255"
                                           << "scan range";
    QTest::newRow("listen takes no argument") << "listen 5"
                                              << "\"5\"";
    QTest::newRow("listen duration 0") << "--duration 0 listen"
                                       << "--duration";
    // Silence is typed in tenths of a character: 14 means 1.4, just under the limit of 1.5, and
    // the 20 in parsesListen_data comes out as 2.0.
    QTest::newRow("silence below 1.5 characters") << "--silence 14 listen"
                                                  << "--silence";
    QTest::newRow("read latency above 1000") << "--read-latency 1001 listen"
                                             << "--read-latency";
    QTest::newRow("reply bound 0") << "--reply-bound 0 listen"
                                   << "--reply-bound";
    // The same option is accepted with read, write and listen in takesMetricsFile_data. It is
    // refused for a scan, and for listen once --find-settings is added.
    QTest::newRow("metrics file with scan") << "--metrics-file m.prom scan"
                                            << "--metrics-file";
    QTest::newRow("metrics file with find-settings")
        << "--metrics-file m.prom --find-settings listen"
        << "--metrics-file";
    // The form with an equals sign is the way to pass an empty value here, since Args drops empty
    // parts.
    QTest::newRow("metrics file empty") << "--metrics-file= read 0"
                                        << "--metrics-file";
}

// The option may stand before or after the command and its arguments. Without it the file name is
// empty, which is why an explicitly empty name has to be a usage error: the two could not be told
// apart afterwards.
void TestCliLogic::takesMetricsFile_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("file");
    QTest::newRow("none") << "read 0 --count 0"
                          << "";
    QTest::newRow("a poll") << "read 0 --count 0 --metrics-file /var/lib/x/a.prom"
                            << "/var/lib/x/a.prom";
    QTest::newRow("a write") << "--metrics-file w.prom write 1 2 --count 5"
                             << "w.prom";
    QTest::newRow("listen") << "listen --metrics-file bus.prom"
                            << "bus.prom";
}

void TestCliLogic::takesMetricsFile() {
    QFETCH(QString, line);
    QFETCH(QString, file);
    const CliParse parse = ParseCliArguments(Args(line));
    const auto *options = std::get_if<CliOptions>(&parse);
    QVERIFY(options);
    QCOMPARE(options->metricsFile, file);
}

void TestCliLogic::parsesListen_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("durationMs"); // -1: none
    QTest::addColumn<QString>("pcap");
    QTest::addColumn<double>("silenceChars");
    QTest::addColumn<int>("readLatencyMs"); // -1: none
    QTest::addColumn<int>("replyBoundMs");
    QTest::newRow("defaults") << "listen" << -1 << "" << 3.5 << -1 << 1000;
    // The units change on the way in: a duration of 60 seconds is expected as 60000 ms, and a
    // silence of 20 tenths as 2.0 characters, while read latency and reply bound stay in
    // milliseconds.
    QTest::newRow("everything")
        << "--port /dev/ttyUSB0 --baud 115200 --duration 60 --pcap bus.pcap --silence 20 "
           "--read-latency 2 --reply-bound 250 listen"
        << 60000 << "bus.pcap" << 2.0 << 2 << 250;
}

void TestCliLogic::parsesListen() {
    QFETCH(QString, line);
    QFETCH(int, durationMs);
    QFETCH(QString, pcap);
    QFETCH(double, silenceChars);
    QFETCH(int, readLatencyMs);
    QFETCH(int, replyBoundMs);
    const CliParse parse = ParseCliArguments(Args(line));
    const auto *options = std::get_if<CliOptions>(&parse);
    QVERIFY(options);
    QCOMPARE(options->command, CliCommand::Listen);
    const CliListen &listen = options->listen;
    // Duration and read latency are optional, and an absent one is mapped to -1 so that an int
    // column can express it. Testing the optional first matters, as reading through an empty one
    // is undefined.
    QCOMPARE(listen.duration ? static_cast<int>(listen.duration->count()) : -1, durationMs);
    QCOMPARE(listen.pcap, pcap);
    QCOMPARE(listen.silenceChars, silenceChars);
    QCOMPARE(listen.readLatency ? static_cast<int>(listen.readLatency->count()) : -1,
             readLatencyMs);
    QCOMPARE(static_cast<int>(listen.replyBound.count()), replyBoundMs);
}

void TestCliLogic::refusesBadInputNamingTheArgument() {
    QFETCH(QString, line);
    QFETCH(QString, named);
    const CliParse parse = ParseCliArguments(Args(line));
    const auto *error = std::get_if<CliUsageError>(&parse);
    QVERIFY(error);
    // A substring is enough, so the wording around the argument's name can change without touching
    // the rows. On failure the full message is printed.
    QVERIFY2(error->message.contains(named), qPrintable(error->message));
    // A usage error has to stay on one line for each bad input in the table.
    QVERIFY(!error->message.contains(u'\n'));
}

// QCommandLineParser would take "-1" for an option named 1; the user typed a value, and hears
// what is wrong with it.
void TestCliLogic::negativeNumbersAreValuesNamedWithTheirRange_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    // These rows compare the complete message: the argument's name, the number as typed and the
    // range allowed for that argument.
    QTest::newRow("value") << "write 7 -1"
                           << "VALUE: -1 is out of range (0 to 65535)";
    QTest::newRow("register") << "read -5"
                              << "REGISTER: -5 is out of range (0 to 65535)";
    // The number is echoed as the user wrote it, -0x10 and not -16, so it can be found again in
    // the command line.
    QTest::newRow("hexadecimal") << "write10 1 -0x10"
                                 << "VALUE: -0x10 is out of range (0 to 65535)";
    // Shielding the negative number from the option parser must not swallow what follows: --json
    // is still an option, and the complaint is about -2 alone.
    QTest::newRow("second value, options after it") << "write2 0 1 -2 --json"
                                                    << "VALUE2: -2 is out of range (0 to 65535)";
    QTest::newRow("beyond 32 bits") << "write 0 -99999999999"
                                    << "VALUE: -99999999999 is out of range (0 to 65535)";
    QTest::newRow("option value") << "--slave -1 read 0"
                                  << "--slave: -1 is out of range (1 to 254)";
    // A leading minus in a scan argument is read as a sign and not as the dash of a FROM-TO range
    // with its start left out.
    QTest::newRow("scan address") << "scan -5"
                                  << "scan range: -5 is out of range (1 to 254)";
}

void TestCliLogic::negativeNumbersAreValuesNamedWithTheirRange() {
    QFETCH(QString, line);
    QFETCH(QString, message);
    const CliParse parse = ParseCliArguments(Args(line));
    const auto *error = std::get_if<CliUsageError>(&parse);
    QVERIFY(error);
    QCOMPARE(error->message, message);
}

// Zero must survive parsing as 0, neither refused nor replaced by a default. The rest holds the
// help text to the behaviour the other tests pin: the 2 s cap of reconnectWaits and the statuses
// 4, 129 and 143 of exitStatus.
void TestCliLogic::countZeroRepeatsUntilASignal() {
    const CliParse parse = ParseCliArguments(Args(QStringLiteral("--count 0 read 0")));
    QCOMPARE(std::get<CliOptions>(parse).count, 0);
    const CliParse help = ParseCliArguments(Args(QStringLiteral("--help")));
    // simplified() turns each run of whitespace, line breaks included, into one space, so a phrase
    // is found wherever the help happens to wrap.
    const QString text = std::get<CliInformation>(help).text.simplified(); // wrapped lines
    for (const char *words :
         {"0: until Ctrl+C, SIGTERM or SIGHUP", "doubling up to 2 s",
          "4 output could not be written (standard output, the --evidence folder, the --pcap "
          "capture)",
          "129 hung up (SIGHUP)", "143 terminated"})
        QVERIFY2(text.contains(QLatin1String(words)), words);
}

void TestCliLogic::answersHelpAndVersion() {
    const CliParse help = ParseCliArguments(Args(QStringLiteral("--help")));
    QVERIFY(std::get_if<CliInformation>(&help));
    for (const char *word : {"--port", "--count", "--json", "--low-latency", "write2",
                             "scan [FROM-TO]", "listen", "--pcap"})
        QVERIFY2(std::get<CliInformation>(help).text.contains(QLatin1String(word)), word);
    // A complete, valid command follows --version, yet the result must be information and not
    // options, so nothing would be run. std::get throws if the variant holds anything else, which
    // fails the test.
    const CliParse version = ParseCliArguments(Args(QStringLiteral("--version read 0")));
    QVERIFY(std::get<CliInformation>(version).text.startsWith(u"modbus-rtu-cli "));
}

// The objects are compared byte for byte. QJsonObject keeps its keys sorted, which is why the
// expected text is alphabetical. The record column only names a case; attemptAsJson builds the
// real record from it.
void TestCliLogic::attemptAsJson_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<QString>("portGiven");
    QTest::addColumn<QByteArray>("expected");

    // The two data bytes 12 34 give 0x1234, which is 4660, and 4321 microseconds are written as
    // 4.321 ms. With no port given, the name is made from the record's number 3 as COM3.
    QTest::newRow("accepted read")
        << QByteArray("ok") << false << QString()
        << QByteArray(R"({"attempt":2,"cause":"ok","command":"read",)"
                      R"("detail":"","port":"COM3","reply":"01 03 02 12 34 B5 33",)"
                      R"("reply_ms":4.321,"reply_time_from":"handed",)"
                      R"("request":"01 03 00 00 00 01 84 0A",)"
                      R"("slave":1,"time":"2026-01-01T00:00:00.123Z","value":4660})");
    // With no reply the time is null, not 0, so a reader cannot take it for an instant answer. The
    // value key is left out altogether.
    QTest::newRow("no reply") << QByteArray("none") << false << QString()
                              << QByteArray(R"({"attempt":2,"cause":"no-reply","command":"read",)"
                                            R"("detail":"","port":"COM3","reply":"",)"
                                            R"("reply_ms":null,"reply_time_from":"",)"
                                            R"("request":"01 03 00 00 00 01 84 0A","slave":1,)"
                                            R"("time":"2026-01-01T00:00:00.123Z"})");
    // The received bytes begin with the 8 bytes of the request itself, the echo, and the exception
    // frame starts at the ninth: 86 is function 03 with the high bit set, followed by code 2. The
    // reply field still shows all 13 bytes.
    QTest::newRow("exception after the echo, a device given")
        << QByteArray("exception") << true << QStringLiteral("/dev/ttyUSB0")
        << QByteArray(R"({"attempt":2,"cause":"exception","command":"read",)"
                      R"("detail":"","exception":{"code":2,"name":"Illegal Data Address"},)"
                      R"("port":"/dev/ttyUSB0",)"
                      R"("reply":"01 03 00 00 00 01 84 0A 01 86 02 C3 A1","reply_ms":1,)"
                      R"("reply_time_from":"handed",)"
                      R"("request":"01 03 00 00 00 01 84 0A","slave":1,)"
                      R"("time":"2026-01-01T00:00:00.123Z"})");
}

void TestCliLogic::attemptAsJson() {
    QFETCH(QByteArray, record);
    QFETCH(bool, echo);
    QFETCH(QByteArray, expected);
    TrafficRecord made;
    std::optional<std::uint16_t> value;
    // The value is handed over beside the record, not taken from it, so only the accepted case
    // sets one. A case name that matches neither branch falls through to the exception record.
    if (record == "ok") {
        made = ReadRecord(TrafficCause::Ok, QByteArray::fromHex("0103021234B533"),
                          TrafficMicros{4321});
        value = 0x1234;
    } else if (record == "none") {
        made = ReadRecord(TrafficCause::NoReply, {}, std::nullopt);
    } else {
        made = ReadRecord(TrafficCause::Exception,
                          QByteArray::fromHex("010300000001840A018602C3A1"), TrafficMicros{1000});
    }
    QFETCH(QString, portGiven);
    // The attempt holds a pointer to the record, so made must outlive this call. The 0 is the
    // repetition, meaning none was given, and so no repetition key appears in the expected text.
    const QByteArray line =
        JsonLine(AttemptJson({&made, QStringLiteral("read"), value, echo, 0, portGiven}));
    // JsonLine adds exactly one line feed, so each object takes one line of output.
    QCOMPARE(line, expected + '\n');
}

// Covers the two ends of the line's layout: a failure puts its detail after the cause and a colon,
// and an accepted read ends with its value. fromHex skips the space in the hex text.
void TestCliLogic::attemptAsText() {
    TrafficRecord record = ReadRecord(TrafficCause::BadCrc, QByteArray::fromHex("0103021234 4A33"),
                                      TrafficMicros{3822});
    record.detail = QStringLiteral("CRC got 4A33, expected B533");
    QCOMPARE(AttemptText({&record, QStringLiteral("read"), std::nullopt, false}),
             QStringLiteral("2026-01-01T00:00:00.123Z  read #2  slave 1  tx 01 03 00 00 00 01 84 "
                            "0A  rx 01 03 02 12 34 4A 33  3.822 ms  bad-crc: CRC got 4A33, "
                            "expected B533"));
    // Without a reply time the column holds a dash instead of a number, so the later fields keep
    // their places; with no detail there is no colon after the cause.
    const TrafficRecord ok =
        ReadRecord(TrafficCause::Ok, QByteArray::fromHex("0103021234B533"), std::nullopt);
    QVERIFY(
        AttemptText({&ok, QStringLiteral("read"), 4660, false}).endsWith(u"  -  ok  value 4660"));
}

// The number after # is the repetition when there is one, with the attempt added only from the
// second try on. When the repetition is 0 the attempt takes its place.
void TestCliLogic::attemptNamesItsRepetition_data() {
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("repetition");
    QTest::addColumn<QString>("name");       // in the text line
    QTest::addColumn<int>("jsonRepetition"); // -1: no key
    QTest::newRow("first attempt of the 17th") << 1 << 17 << "  read #17  " << 17;
    QTest::newRow("a retry of the 17th") << 3 << 17 << "  read #17 attempt 3  " << 17;
    QTest::newRow("no repetition said") << 2 << 0 << "  read #2  " << -1;
    // Attempt 0 marks bytes that answer no request. The line then has a dash where the command's
    // name would stand, right after the Z of the time, and repetition 5 is dropped from the JSON
    // too.
    QTest::newRow("bytes nobody asked for") << 0 << 5 << "Z  -  slave" << -1;
}

void TestCliLogic::attemptNamesItsRepetition() {
    QFETCH(int, attempt);
    QFETCH(int, repetition);
    QFETCH(QString, name);
    QFETCH(int, jsonRepetition);
    TrafficRecord record = ReadRecord(TrafficCause::NoReply, {}, std::nullopt);
    record.attempt = static_cast<std::uint16_t>(attempt);
    const CliAttempt line{&record, QStringLiteral("read"), std::nullopt, false, repetition};
    QVERIFY2(AttemptText(line).contains(name), qPrintable(AttemptText(line)));
    const QJsonObject json = AttemptJson(line);
    // The key must be absent, not null or 0, when there is no repetition to report; the attempt is
    // written in every case.
    QCOMPARE(json.contains(u"repetition"), jsonRepetition >= 0);
    if (jsonRepetition >= 0)
        QCOMPARE(json.value(u"repetition").toInt(), jsonRepetition);
    QCOMPARE(json.value(u"attempt").toInt(), attempt);
}

void TestCliLogic::summaryOfARun() {
    TrafficTally tally;
    // The times are added out of order on purpose for the check: the median of 40, 270 and 100 is
    // 100 only if they are sorted first.
    for (int ms : {40, 270, 100})
        tally.Add(TrafficCause::Ok, TrafficMicros{ms * 1000});
    tally.Add(TrafficCause::NoReply, std::nullopt);
    // Unsolicited bytes are listed under failures but are not an attempt. That leaves 4 attempts,
    // 3 of them accepted, hence 75 percent; counted in, they would make it 60.
    tally.Add(TrafficCause::Unsolicited, std::nullopt);
    const CliRunFigures figures{tally.Result(), 4, 1, true, 2, 5};

    const QJsonObject summary = SummaryJson(figures).value(u"summary").toObject();
    QCOMPARE(summary.value(u"attempts").toInt(), 4);
    QCOMPARE(summary.value(u"accepted").toInt(), 3);
    QCOMPARE(summary.value(u"accepted_percent").toDouble(), 75.0);
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    QCOMPARE(summary.value(u"failures").toObject(),
             (QJsonObject{{QStringLiteral("no-reply"), 1}, {QStringLiteral("unsolicited"), 1}}));
    const QJsonObject times = summary.value(u"reply_ms").toObject();
    QCOMPARE(times.value(u"min").toDouble(), 40.0);
    QCOMPARE(times.value(u"median").toDouble(), 100.0);
    // With only three samples the 95th percentile falls on the largest one, so it equals the
    // maximum.
    QCOMPARE(times.value(u"p95").toDouble(), 270.0);
    QCOMPARE(times.value(u"max").toDouble(), 270.0);
    // 270 ms plus a margin of 27 ms, to the next 10 ms: a wait of 300 ms, ten ticks of 30.
    QCOMPARE(summary.value(u"suggested_response_delay_ms").toInt(), 30);
    QCOMPARE(summary.value(u"failed_transactions").toInt(), 1);
    QCOMPARE(summary.value(u"interrupted").toBool(), true);
    QCOMPARE(summary.value(u"outages").toInt(), 2);
    QCOMPARE(summary.value(u"offline_repetitions").toInt(), 5);

    const QString text = SummaryText(figures);
    QVERIFY2(text.contains(u"4 attempts, 3 accepted (75.0 %)"), qPrintable(text));
    QVERIFY(text.contains(u"failures: no-reply 1, unsolicited 1"));
    QVERIFY(text.contains(u"median 100.000 ms"));
    QVERIFY2(
        text.contains(
            u"suggested response delay: 30 (--response-delay; a wait of 300 ms, --timeout 300)"),
        qPrintable(text));
    QVERIFY(text.contains(u"interrupted"));
    QVERIFY2(text.contains(u"port offline: 2 time(s), 5 repetition(s) found it so\n"),
             qPrintable(text));
    // The offline line appears only when there is something to report; a run without outages does
    // not mention the port.
    QVERIFY(!SummaryText({}).contains(u"port offline"));

    // A run with no accepted reply has no times to draw on, so both the times and the suggested
    // delay are null and not zero.
    const QJsonObject empty = SummaryJson({}).value(u"summary").toObject();
    QVERIFY(empty.value(u"reply_ms").isNull());
    QVERIFY(empty.value(u"suggested_response_delay_ms").isNull());
}

// An empty scan still gives an array, so a reader of the JSON can loop over it without a special
// case.
void TestCliLogic::foundAddresses() {
    QCOMPARE(JsonLine(FoundJson({1, 17, 247})), QByteArray("{\"found\":[1,17,247]}\n"));
    QCOMPARE(JsonLine(FoundJson({})), QByteArray("{\"found\":[]}\n"));
    QCOMPARE(FoundText({1, 17}), QStringLiteral("found: 1 17\n"));
}

// The rows fix the precedence: an interruption beats a port that did not open, which beats the
// count of results. A run needs at least one transaction and no failure for 0; a scan needs at
// least one address found, and its transaction count plays no part.
void TestCliLogic::exitStatus_data() {
    QTest::addColumn<bool>("scan");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<int>("transactions");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("status");
    QTest::newRow("all accepted") << false << true << false << 5 << 0 << 0 << 0;
    QTest::newRow("one failed") << false << true << false << 5 << 1 << 0 << 1;
    QTest::newRow("nothing ran") << false << true << false << 0 << 0 << 0 << 1;
    QTest::newRow("port not opened") << false << false << false << 0 << 0 << 0 << 3;
    QTest::newRow("interrupted, all accepted") << false << true << true << 2 << 0 << 0 << 130;
    // The port is not open here either, but 130 wins over 3, because the user stopped the program
    // before opening could succeed or fail.
    QTest::newRow("interrupted before opening") << false << false << true << 0 << 0 << 0 << 130;
    QTest::newRow("scan found") << true << true << false << 0 << 0 << 2 << 0;
    QTest::newRow("scan found none") << true << true << false << 0 << 0 << 0 << 1;
    QTest::newRow("scan port not opened") << true << false << false << 0 << 0 << 0 << 3;
    QTest::newRow("scan interrupted") << true << true << true << 0 << 0 << 1 << 130;
}

// The wait starts at 100 ms and doubles with each failed try: four failures give 1600, and a fifth
// would give 3200, which the cap cuts to 2000.
void TestCliLogic::reconnectWaits_data() {
    QTest::addColumn<int>("failedTries");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("first try") << 0 << 100;
    QTest::newRow("after one") << 1 << 200;
    QTest::newRow("after two") << 2 << 400;
    QTest::newRow("after three") << 3 << 800;
    QTest::newRow("after four") << 4 << 1600;
    QTest::newRow("after five, at the cap") << 5 << 2000;
    QTest::newRow("after six") << 6 << 2000;
    // At the capped wait of 2 s, 43200 tries add up to 86400 s, one day.
    QTest::newRow("after a day of tries") << 43'200 << 2000;
    // Doubling this many times would overflow any integer, so the wait has to be capped before the
    // arithmetic and not after it.
    QTest::newRow("beyond any doubling") << std::numeric_limits<int>::max() << 2000;
}

void TestCliLogic::reconnectWaits() {
    QFETCH(int, failedTries);
    QFETCH(int, waitMs);
    QCOMPARE(ReconnectWait(failedTries).count(), waitMs);
}

void TestCliLogic::exitStatus() {
    QFETCH(bool, scan);
    QFETCH(bool, opened);
    QFETCH(bool, interrupted);
    QFETCH(int, transactions);
    QFETCH(int, failed);
    QFETCH(int, found);
    QFETCH(int, status);
    // The casts are required: int to std::size_t is a narrowing conversion, which brace
    // initialisation rejects for values not known at compile time.
    const CliOutcome outcome{scan,
                             opened,
                             interrupted,
                             static_cast<std::size_t>(transactions),
                             static_cast<std::size_t>(failed),
                             static_cast<std::size_t>(found)};
    QCOMPARE(ExitStatus(outcome), status);
    CliOutcome terminated = outcome;
    terminated.signal = SIGTERM;
    // An interrupted run ends with 128 plus the signal's number, here 128 + 15. If the run was not
    // interrupted, the signal field changes nothing and the row's own status stands. SIGHUP,
    // number 1, gives 129 in the same way.
    QCOMPARE(ExitStatus(terminated), interrupted ? 143 : status);
    CliOutcome hungUp = outcome;
    hungUp.signal = SIGHUP;
    QCOMPARE(ExitStatus(hungUp), interrupted ? 129 : status);
    CliOutcome cut = outcome;
    cut.outputFailed = true;
    QCOMPARE(ExitStatus(cut), 4); // whatever else happened, the output is not whole
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCliLogic)
#include "test_cli_logic.moc"
