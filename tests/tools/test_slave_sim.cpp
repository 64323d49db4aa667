// The simulated slave, driven over its pseudo-terminal with raw frames: its answers to 03h, 06h
// and 10h, exceptions, and every misbehaviour switch, byte for byte. Expected frames carry CRCs
// worked out independently of both the tester and the simulator.

#include "pty_pair.h"
#include "raw_line.h"
#include "simulated_slave.h"
#include "tester_version.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr int Bound = 5000; // ms

const QByteArray Read0 = QByteArray::fromHex("010300000001840A");
const QByteArray Read0Reply = QByteArray::fromHex("0103021234B533");

// Monotonic seconds of the first log line that starts with this event after the time stamp.
double StampOf(const QString &log, const QString &event) {
    static const QRegularExpression line(QStringLiteral("^(\\d+\\.\\d{6}) (.*)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const auto match = it.next();
        if (match.captured(2).startsWith(event))
            return match.captured(1).toDouble();
    }
    return -1;
}

} // namespace

class TestSlaveSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void faultsFollowTheScript();
    void faultRateZeroNeverMisbehaves();
    void silentForFirstRequestsOnly();
    void faultRateDrawIsSeeded();
    void servesAGivenDevice();
    void replyTimingInLog_data();
    void replyTimingInLog();
    void chunksArriveApart();
    void delayPatternPlaysInTurn();
    void delayRangeFollowsTheSeed();
    void noiseOnTheLine_data();
    void noiseOnTheLine();
    void noiseFollowsTheSeed();
    void commandLine_data();
    void commandLine();
    void playerTakesEverySwitchItLists_data();
    void playerTakesEverySwitchItLists();

private:
    bool StartAndConnect(const QStringList &switches);
    QString LogPath() const { return dir_.filePath(QStringLiteral("slave.log")); }

    QTemporaryDir dir_;
    std::unique_ptr<SimulatedSlave> slave_;
    std::unique_ptr<RawLine> line_;
};

void TestSlaveSim::initTestCase() {
    QVERIFY(dir_.isValid());
}

void TestSlaveSim::init() {
    QFile::remove(LogPath());
    slave_ = std::make_unique<SimulatedSlave>(dir_.filePath(QStringLiteral("com")), LogPath());
}

void TestSlaveSim::cleanup() {
    line_.reset();
    slave_.reset();
}

bool TestSlaveSim::StartAndConnect(const QStringList &switches) {
    if (!slave_->Start(QStringList{"--set", "0=0x1234"} + switches))
        return false;
    line_ = std::make_unique<RawLine>(slave_->LinkPath());
    return line_->IsOpen();
}

// Each row's faults apply to its first request only (--fault-count 1); a read of register 0
// follows, and its reply must come next, whole and alone: so nothing stray followed the first.
void TestSlaveSim::answers_data() {
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("followUp");
    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    const QByteArray normal = Read0Reply;
    const QByteArray write06 = hex("010600010003980B");
    const QByteArray write10 = hex("01100001000102000A2786");
    const QByteArray write10Two = hex("01100001000204000A01029230");

    QTest::newRow("03 one register") << QStringList{} << Read0 << Read0Reply << normal;
    QTest::newRow("03 three registers")
        << QStringList{"--set", "10=1,2,3"} << hex("0103000A000325C9")
        << hex("010306000100020003FD74") << normal;
    QTest::newRow("06") << QStringList{} << write06 << write06 << normal;
    QTest::newRow("10 one register")
        << QStringList{} << write10 << hex("0110000100015009") << normal;
    QTest::newRow("10 two registers")
        << QStringList{} << write10Two << hex("0110000100021008") << normal;
    QTest::newRow("03 illegal register")
        << QStringList{"--illegal", "5"} << hex("010300050001940B") << hex("018302C0F1") << normal;
    QTest::newRow("06 in an illegal range")
        << QStringList{"--illegal", "100-200"} << hex("01060096000329E7") << hex("018602C3A1")
        << normal;
    QTest::newRow("03 quantity 0")
        << QStringList{} << hex("01030000000045CA") << hex("0183030131") << normal;
    QTest::newRow("unknown function 04")
        << QStringList{} << hex("01040000000131CA") << hex("01840182C0") << normal;
    QTest::newRow("exception-code 2 on 06")
        << QStringList{"--exception-code", "2"} << write06 << hex("018602C3A1") << normal;
    QTest::newRow("exception-code 2 on 10")
        << QStringList{"--exception-code", "2"} << write10 << hex("019002CDC1") << normal;
    QTest::newRow("exception-code 3 on 10")
        << QStringList{"--exception-code", "3"} << write10 << hex("0190030C01") << normal;
    QTest::newRow("silent") << QStringList{"--silent"} << Read0 << QByteArray() << normal;
    QTest::newRow("echo") << QStringList{"--echo"} << Read0 << Read0 + Read0Reply << Read0 + normal;
    QTest::newRow("echo, silent: the echo alone")
        << QStringList{"--echo", "--silent"} << write06 << write06 << Read0 + normal;
    QTest::newRow("wrong-address")
        << QStringList{"--wrong-address"} << Read0 << hex("0203021234F133") << normal;
    QTest::newRow("wrong-function")
        << QStringList{"--wrong-function"} << Read0 << hex("0104021234B447") << normal;
    QTest::newRow("wrong-count") << QStringList{"--wrong-count"} << Read0 << hex("0103031234E4F3")
                                 << normal;
    QTest::newRow("wrong-count leaves 06 alone")
        << QStringList{"--wrong-count"} << write06 << write06 << normal;
    QTest::newRow("wrong-register on 06")
        << QStringList{"--wrong-register"} << write06 << hex("010600020003680B") << normal;
    QTest::newRow("bad-crc") << QStringList{"--bad-crc"} << Read0 << hex("01030212344A33")
                             << normal;
    QTest::newRow("short 3") << QStringList{"--short", "3"} << Read0 << hex("010302") << normal;
    QTest::newRow("extra 2") << QStringList{"--extra", "2"} << Read0 << Read0Reply + hex("5555")
                             << normal;
    QTest::newRow("chunks 3") << QStringList{"--chunks", "3"} << Read0 << Read0Reply << normal;
    QTest::newRow("another slave's request")
        << QStringList{} << hex("0203000000018439") << QByteArray() << normal;
    QTest::newRow("request with a bad CRC")
        << QStringList{} << hex("010300000001840B") << QByteArray() << normal;
    QTest::newRow("broadcast write: done, not answered")
        << QStringList{} << hex("000600000007C9D9") << QByteArray() << hex("0103020007F986");
    QTest::newRow("address 7") << QStringList{"--address", "7"} << Read0 << QByteArray()
                               << QByteArray();
}

void TestSlaveSim::answers() {
    QFETCH(QStringList, switches);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, followUp);
    QVERIFY(StartAndConnect(switches + QStringList{"--fault-count", "1"}));
    line_->Write(request);
    QCOMPARE(line_->Read(reply.size(), Bound).toHex(' '), reply.toHex(' '));
    line_->Write(Read0);
    if (followUp.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(slave_->Log().contains(QStringLiteral("for slave 1")), Bound);
        QCOMPARE(line_->ReadAvailable(0), QByteArray());
        return;
    }
    QCOMPARE(line_->Read(followUp.size(), Bound).toHex(' '), followUp.toHex(' '));
}

void TestSlaveSim::faultsFollowTheScript() {
    const QString script = dir_.filePath(QStringLiteral("faults.txt"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("silent\n--short 3\n# a comment is no request\nok\nbad-crc extra 1\n");
    file.close();
    QVERIFY(StartAndConnect({"--script", script, "--wrong-address"}));
    const QList<QByteArray> expected{
        QByteArray::fromHex("010302"),           // request 2: short 3
        Read0Reply,                              // request 3: ok
        QByteArray::fromHex("01030212344A3355"), // request 4: bad-crc extra 1
        QByteArray::fromHex("0203021234F133"),   // request 5: the command line's fault
    };
    line_->Write(Read0); // request 1: silent
    for (const QByteArray &reply : expected) {
        line_->Write(Read0);
        QCOMPARE(line_->Read(reply.size(), Bound).toHex(' '), reply.toHex(' '));
    }
}

void TestSlaveSim::faultRateZeroNeverMisbehaves() {
    QVERIFY(StartAndConnect({"--bad-crc", "--fault-rate", "0"}));
    for (int i = 0; i < 3; ++i) {
        line_->Write(Read0);
        QCOMPARE(line_->Read(Read0Reply.size(), Bound), Read0Reply);
    }
}

// "Fails twice, then answers": two silent requests, and only the third one's reply arrives.
void TestSlaveSim::silentForFirstRequestsOnly() {
    QVERIFY(StartAndConnect({"--silent", "--fault-count", "2"}));
    line_->Write(Read0 + Read0 + Read0);
    QCOMPARE(line_->Read(Read0Reply.size(), Bound), Read0Reply);
    line_->Write(Read0);
    QCOMPARE(line_->Read(Read0Reply.size(), Bound), Read0Reply);
    const QString log = slave_->Log();
    QCOMPARE(log.count(QStringLiteral("| silent")), 2);
}

// Half the replies spoiled at random: some good, some bad, and the same ones again with the
// same seed.
void TestSlaveSim::faultRateDrawIsSeeded() {
    QString outcomes[2];
    for (QString &outcome : outcomes) {
        QVERIFY(StartAndConnect({"--bad-crc", "--fault-rate", "0.5", "--seed", "7"}));
        for (int i = 0; i < 24; ++i) {
            line_->Write(Read0);
            const QByteArray reply = line_->Read(Read0Reply.size(), Bound);
            QCOMPARE(reply.size(), Read0Reply.size());
            outcome += reply == Read0Reply ? u'.' : u'x';
        }
        line_.reset();
        slave_->Stop();
    }
    QCOMPARE(outcomes[0], outcomes[1]);
    QVERIFY2(outcomes[0].contains(u'.') && outcomes[0].contains(u'x'), qPrintable(outcomes[0]));
}

// With --device the slave serves a line it is given: here the far end of a pty the test opened.
void TestSlaveSim::servesAGivenDevice() {
    const PtyPair pty(true);
    QVERIFY(pty.IsOpen());
    const int master = pty.Master();
    const QString device = pty.SlavePath();
    QVERIFY(slave_->Start({"--device", device, "--set", "0=0x1234"}));
    QCOMPARE(slave_->PtyPath(), device);
    QVERIFY(::write(master, Read0.constData(), static_cast<size_t>(Read0.size())) == Read0.size());
    QByteArray reply;
    const QDeadlineTimer deadline(Bound);
    while (reply.size() < Read0Reply.size() && !deadline.hasExpired()) {
        pollfd watch{master, POLLIN, 0};
        char buffer[64];
        if (::poll(&watch, 1, 100) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                reply.append(buffer, n);
        }
    }
    QCOMPARE(reply, Read0Reply);
}

// The log's monotonic time stamps show the reply's delay and its pacing at the wire time. On a
// paced line the request's 8 bytes take their wire time before the 7 of the reply go out. The
// request arrives all at once over the pty and is stamped a moment after it was read, so one
// character time is allowed for that moment; a slave that answered at once would be 8 short.
void TestSlaveSim::replyTimingInLog_data() {
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<double>("atLeastSeconds");
    QTest::newRow("delay 300 ms") << QStringList{"--delay-ms", "300"} << 0.300;
    // 8 + 7 bytes of 1 start + 8 data + 1 parity + 2 stop bits at 1200 baud.
    QTest::newRow("1200 8E2 pacing")
        << QStringList{"--baud", "1200", "--parity", "E", "--stop-bits", "2"}
        << (8 + 7 - 1) * 12 / 1200.0;
    // 8 + 7 bytes of 1 start + 7 data + 1 stop bits at 2400 baud.
    QTest::newRow("2400 7N1 pacing")
        << QStringList{"--baud", "2400", "--data-bits", "7"} << (8 + 7 - 1) * 9 / 2400.0;
}

void TestSlaveSim::replyTimingInLog() {
    QFETCH(QStringList, switches);
    QFETCH(double, atLeastSeconds);
    QVERIFY(StartAndConnect(switches));
    line_->Write(Read0);
    QCOMPARE(line_->Read(Read0Reply.size(), Bound), Read0Reply);
    QTRY_VERIFY_WITH_TIMEOUT(slave_->Log().contains(QStringLiteral("tx ")), Bound);
    const QString log = slave_->Log();
    const double received = StampOf(log, QStringLiteral("rx 01 03 00 00 00 01 84 0A"));
    const double sent = StampOf(log, QStringLiteral("tx 01 03 02 12 34 B5 33"));
    QVERIFY2(received > 0 && sent > 0, qPrintable(log));
    QVERIFY2(sent - received >= atLeastSeconds,
             qPrintable(QStringLiteral("%1 s").arg(sent - received)));
}

void TestSlaveSim::chunksArriveApart() {
    QVERIFY(StartAndConnect({"--chunks", "7", "--chunk-gap-ms", "200"}));
    line_->Write(Read0);
    const QByteArray first = line_->ReadAvailable(Bound);
    QCOMPARE(first, Read0Reply.left(1));
    QCOMPARE(first + line_->Read(Read0Reply.size() - 1, Bound), Read0Reply);
}

// Noise: N bytes in front of the reply, alone with --silent, or a while after the reply, between
// commands. Only the first request gets it (--fault-count 1): the follow-up read is answered
// whole and alone, so nothing more came.
// Each request takes the pattern's next entry, the list starting again after its last: the
// reply comes no sooner than its delay, a "silent" entry leaves its request unanswered, and the
// log names each request's delay.
void TestSlaveSim::delayPatternPlaysInTurn() {
    QVERIFY(StartAndConnect({"--delay-pattern", "0,150,silent,60"}));
    const int delays[] = {0, 150, -1, 60, 0, 150};
    for (const int delay : delays) {
        QElapsedTimer clock;
        clock.start();
        line_->Write(Read0);
        if (delay < 0) {
            QCOMPARE(line_->ReadAvailable(400), QByteArray());
            continue;
        }
        QCOMPARE(line_->Read(Read0Reply.size(), Bound), Read0Reply);
        QVERIFY2(clock.elapsed() >= delay, qPrintable(QString::number(clock.elapsed())));
    }
    static const QRegularExpression outcome(
        QStringLiteral(R"(rx 01 03 00 00 00 01 84 0A \| (.*)$)"),
        QRegularExpression::MultilineOption);
    QStringList outcomes;
    for (auto it = outcome.globalMatch(slave_->Log()); it.hasNext();)
        outcomes << it.next().captured(1);
    QCOMPARE(outcomes,
             (QStringList{"ok", "delay-ms 150", "silent", "delay-ms 60", "ok", "delay-ms 150"}));
}

// Delays drawn from the range, both ends included: not all alike, and the same ones again for
// the same seed, so a run against a drive of wandering timing can be repeated.
void TestSlaveSim::delayRangeFollowsTheSeed() {
    static const QRegularExpression delay(QStringLiteral(R"(\| delay-ms (\d+)$)"),
                                          QRegularExpression::MultilineOption);
    QList<int> drawn[2];
    for (QList<int> &delays : drawn) {
        QVERIFY(StartAndConnect({"--delay-range", "5-40", "--seed", "9"}));
        for (int i = 0; i < 10; ++i) {
            line_->Write(Read0);
            QCOMPARE(line_->Read(Read0Reply.size(), Bound), Read0Reply);
        }
        for (auto it = delay.globalMatch(slave_->Log()); it.hasNext();)
            delays << it.next().captured(1).toInt();
        line_.reset();
        slave_->Stop();
        QFile::remove(LogPath());
    }
    QCOMPARE(drawn[0].size(), 10);
    QCOMPARE(drawn[0], drawn[1]);
    QVERIFY(
        std::all_of(drawn[0].begin(), drawn[0].end(), [](int ms) { return ms >= 5 && ms <= 40; }));
    QVERIFY(std::adjacent_find(drawn[0].begin(), drawn[0].end(), std::not_equal_to<>()) !=
            drawn[0].end());
}

void TestSlaveSim::noiseOnTheLine_data() {
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QByteArray>("reply"); // after the noise in front, if any
    QTest::addColumn<int>("noiseInFront");
    QTest::addColumn<int>("noiseLater");
    QTest::addColumn<int>("laterMs");
    QTest::newRow("noise 3 in front") << QStringList{"--noise", "3"} << Read0Reply << 3 << 0 << 0;
    QTest::newRow("noise 4 alone, silent")
        << QStringList{"--noise", "4", "--silent"} << QByteArray() << 4 << 0 << 0;
    QTest::newRow("noise 5 after 300 ms")
        << QStringList{"--noise", "5", "--noise-after-ms", "300"} << Read0Reply << 0 << 5 << 300;
    QTest::newRow("noise 2 after 300 ms, silent")
        << QStringList{"--noise", "2", "--noise-after-ms", "300", "--silent"} << QByteArray() << 0
        << 2 << 300;
}

void TestSlaveSim::noiseOnTheLine() {
    QFETCH(QStringList, switches);
    QFETCH(QByteArray, reply);
    QFETCH(int, noiseInFront);
    QFETCH(int, noiseLater);
    QFETCH(int, laterMs);
    QVERIFY(StartAndConnect(switches + QStringList{"--fault-count", "1"}));
    QElapsedTimer clock;
    clock.start();
    line_->Write(Read0);
    const QByteArray first = line_->Read(noiseInFront + reply.size(), Bound);
    QCOMPARE(first.size(), noiseInFront + reply.size());
    QCOMPARE(first.mid(noiseInFront).toHex(' '), reply.toHex(' '));
    if (noiseLater > 0) {
        QCOMPARE(line_->ReadAvailable(laterMs / 2), QByteArray()); // not yet
        QCOMPARE(line_->Read(noiseLater, Bound).size(), noiseLater);
        QVERIFY2(clock.elapsed() >= laterMs, qPrintable(QString::number(clock.elapsed())));
    }
    QTRY_VERIFY_WITH_TIMEOUT(slave_->Log().contains(QStringLiteral("noise ")), Bound);
    line_->Write(Read0);
    QCOMPARE(line_->Read(Read0Reply.size(), Bound).toHex(' '), Read0Reply.toHex(' '));
    QCOMPARE(line_->ReadAvailable(100), QByteArray());
}

// The same seed gives the same noise, another seed other noise: a failing run can be repeated.
void TestSlaveSim::noiseFollowsTheSeed() {
    QByteArray noise[3];
    const char *seeds[] = {"5", "5", "6"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(StartAndConnect({"--noise", "16", "--silent", "--seed", seeds[i]}));
        line_->Write(Read0);
        noise[i] = line_->Read(16, Bound);
        QCOMPARE(noise[i].size(), 16);
        line_.reset();
        slave_->Stop();
    }
    QCOMPARE(noise[0], noise[1]);
    QVERIFY(noise[0] != noise[2]);
}

void TestSlaveSim::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "usage: modbus-slave-sim";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "modbus-slave-sim " TESTER_VERSION;
    QTest::newRow("unknown switch") << QStringList{"--loud"} << 2 << "unknown switch --loud";
    QTest::newRow("bad number") << QStringList{"--short", "abc"} << 2 << "bad value 'abc'";
    QTest::newRow("missing value") << QStringList{"--delay-ms"} << 2 << "missing value";
    QTest::newRow("bad noise count") << QStringList{"--noise", "-1"} << 2 << "bad value '-1'";
    QTest::newRow("bad range") << QStringList{"--illegal", "9-3"} << 2 << "--illegal";
    QTest::newRow("rate above 1") << QStringList{"--fault-rate", "1.5"} << 2 << "--fault-rate";
    QTest::newRow("bad delay pattern")
        << QStringList{"--delay-pattern", "40,,90"} << 2 << "--delay-pattern takes";
    QTest::newRow("pattern word") << QStringList{"--delay-pattern", "40,mute"} << 2
                                  << "--delay-pattern takes";
    QTest::newRow("range upside down")
        << QStringList{"--delay-range", "90-40"} << 2 << "--delay-range takes MIN-MAX";
    QTest::newRow("two timings") << QStringList{"--delay-ms", "5", "--delay-pattern", "1,2"} << 2
                                 << "give one of";
    QTest::newRow("unreadable script")
        << QStringList{"--script", "/no/such/file"} << 1 << "cannot read the script";
}

void TestSlaveSim::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess process;
    process.start(QStringLiteral(SLAVE_SIM), arguments);
    QVERIFY(process.waitForFinished(Bound));
    QCOMPARE(process.exitCode(), exitCode);
    const QString text =
        QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    QVERIFY2(text.contains(output), qPrintable(text));
}

void TestSlaveSim::playerTakesEverySwitchItLists_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("listen"); // a listener opens the line the player prints
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    const QStringList brief{"--transactions", "3", "--start-delay-ms", "0", "--linger-ms", "50"};
    QTest::newRow("--link") << brief + QStringList{"--link", "LINK"} << true << 0 << "";
    QTest::newRow("--stop-bits 2") << brief + QStringList{"--stop-bits", "2"} << true << 0 << "";
    QTest::newRow("--data-bits 7, --parity even")
        << brief + QStringList{"--data-bits", "7", "--parity", "even"} << true << 0 << "";
    QTest::newRow("--listener-wait-ms, nobody comes")
        << brief + QStringList{"--listener-wait-ms", "300"} << false << 4
        << "within 300 ms (--listener-wait-ms)";
    QTest::newRow("a slave's switch is refused by name")
        << brief + QStringList{"--echo"} << false << 2 << "--echo serves requests as a slave";
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << "--listener-wait-ms MS";
    QTest::newRow("--stop-bits 3") << QStringList{"--stop-bits", "3"} << false << 2
                                   << "--stop-bits: 3 is not a number from 1 to 2";
}

// Every switch the player's part of --help names, and the line's and --link that it shares
// with the slave, works with --play; a switch that only a slave can use is refused as such.
void TestSlaveSim::playerTakesEverySwitchItLists() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, listen);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("bus"));
    arguments.replaceInStrings(QStringLiteral("LINK"), link);
    QProcess player;
    player.start(QStringLiteral(SLAVE_SIM), QStringList{"--play"} + arguments);
    QVERIFY(player.waitForStarted(Bound));
    int listener = -1;
    if (listen) {
        QVERIFY(player.waitForReadyRead(Bound));
        const QString path = QString::fromLocal8Bit(player.readLine().trimmed());
        const bool linked = arguments.contains(link);
        if (linked)
            QCOMPARE(QFileInfo(link).symLinkTarget(), path);
        listener = ::open(QFile::encodeName(linked ? link : path).constData(),
                          O_RDONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY(listener >= 0);
    }
    QVERIFY(player.waitForFinished(30'000));
    if (listener >= 0)
        ::close(listener);
    const QString text =
        QString::fromLocal8Bit(player.readAllStandardOutput() + player.readAllStandardError());
    QVERIFY2(player.exitCode() == exitCode, qPrintable(text));
    QVERIFY2(text.contains(output), qPrintable(text));
    QVERIFY(!QFileInfo(link).isSymLink()); // removed at the end
}

QTEST_GUILESS_MAIN(TestSlaveSim)
#include "test_slave_sim.moc"
