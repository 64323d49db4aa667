// The bus monitor end to end: the simulated slave plays a polled conversation with its faults
// onto a pty in bursts of an adapter's sizes with jitter, and modbus-rtu-cli listen hears it.
// Every frame played with a valid CRC is recovered, in order, and paired with its reply; every
// injected fault is named; Ctrl+C ends the listening with the census and status 130; and the
// player, which fails on any byte it receives, receives none. Reply times are told as far as the
// reads allow: measured across reads, only bounded within one, never made up.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

std::vector<QJsonObject> JsonLines(const QByteArray &text) {
    std::vector<QJsonObject> lines;
    for (const QByteArray &line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

QString Hex(const QString &compact) {
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < compact.size(); i += 2)
        pairs << compact.mid(i, 2);
    return pairs.join(u' ');
}

bool Played(const QString &logPath) {
    QFile log(logPath);
    return log.open(QIODevice::ReadOnly) && log.readAll().contains("\"event\":\"played\"");
}

struct Heard {
    std::vector<QJsonObject> played; // the player's frames
    std::vector<QJsonObject> frames; // the monitor's records
    QJsonObject census;
    QJsonObject playerEnd;
    int listenStatus = -1;
    int playerStatus = -1;
};

struct Play {
    int burst = 1;
    int jitterMs = 0;
    int baud = 9600;
    int transactions = 36;
    int readLatencyMs = 16; // how long the listener is told the line may hold bytes back
};

Heard PlayAndListen(const Play &play) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("played.jsonl"));
    QProcess player;
    player.start(QStringLiteral(SLAVE_SIM),
                 {QStringLiteral("--play"), QStringLiteral("--baud"), QString::number(play.baud),
                  QStringLiteral("--burst"), QString::number(play.burst),
                  QStringLiteral("--jitter-ms"), QString::number(play.jitterMs),
                  QStringLiteral("--transactions"), QString::number(play.transactions),
                  QStringLiteral("--seed"), QString::number(play.burst + play.jitterMs),
                  QStringLiteral("--linger-ms"), QStringLiteral("1500"), QStringLiteral("--log"),
                  log});
    Heard heard;
    if (!player.waitForStarted() || !player.waitForReadyRead(10'000))
        return heard;
    const QString path = QString::fromLatin1(player.readLine().trimmed());
    QProcess listen;
    listen.start(QStringLiteral(CLI_PROGRAM),
                 {QStringLiteral("listen"), QStringLiteral("--port"), path,
                  QStringLiteral("--baud"), QString::number(play.baud),
                  QStringLiteral("--read-latency"), QString::number(play.readLatencyMs)});
    if (!listen.waitForStarted())
        return heard;
    if (!QTest::qWaitFor([&] { return Played(log); }, 60'000))
        return heard;
    QTest::qWait(300);
    ::kill(static_cast<pid_t>(listen.processId()), SIGINT);
    listen.waitForFinished(10'000);
    player.waitForFinished(10'000);
    heard.listenStatus = listen.exitCode();
    heard.playerStatus = player.exitCode();
    for (const QJsonObject &line : JsonLines(listen.readAllStandardOutput())) {
        if (line.contains(QStringLiteral("frame")))
            heard.frames.push_back(line[QStringLiteral("frame")].toObject());
        else
            heard.census = line[QStringLiteral("census")].toObject();
    }
    QFile played(log);
    played.open(QIODevice::ReadOnly);
    for (const QJsonObject &line : JsonLines(played.readAll())) {
        if (line.contains(QStringLiteral("seq")))
            heard.played.push_back(line);
        else if (line[QStringLiteral("event")].toString() == u"end")
            heard.playerEnd = line;
    }
    return heard;
}

QString Field(const QJsonObject &object, const char *name) {
    return object[QLatin1String(name)].toString();
}

// The monitor's record with this hex and kind after index from; -1 when none.
int Find(const std::vector<QJsonObject> &frames, const QString &hex, const QString &kind,
         int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(frames.size()); ++i)
        if (Field(frames[i], "hex") == hex && Field(frames[i], "kind") == kind)
            return i;
    return -1;
}

// A noise record after index from whose bytes begin the played noise.
bool NoiseStarting(const std::vector<QJsonObject> &frames, const QString &hex, int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(frames.size()); ++i)
        if (Field(frames[i], "kind") == u"noise" && hex.startsWith(Field(frames[i], "hex")))
            return true;
    return false;
}

// The log's wire times, which bench_monitor takes as the truth for the monitor's time stamps:
// a frame's last stop bit passed at most the adapter's latency and jitter before its write (and
// the machine's delays, which the median leaves out), and after the previous frame's by at least
// its own bytes.
void WireTimesHold(const std::vector<QJsonObject> &played, int baud, int jitterMs) {
    const double charSeconds = std::ceil(10e6 / baud) / 1e6;
    const double latencySeconds = (16 + jitterMs) / 1000.0;
    std::vector<double> waited;
    double previous = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const double wireEnd = played[i][QStringLiteral("wire_end")].toDouble();
        const double written = played[i][QStringLiteral("t")].toDouble();
        QVERIFY2(wireEnd > 0 && wireEnd <= written && written - wireEnd < latencySeconds + 0.5,
                 qPrintable(QStringLiteral("frame %1: wire end %2, written %3")
                                .arg(i)
                                .arg(wireEnd, 0, 'f', 6)
                                .arg(written, 0, 'f', 6)));
        const auto bytes = static_cast<double>(Field(played[i], "hex").size() / 2);
        if (i > 0)
            QVERIFY2(wireEnd - previous >= bytes * charSeconds - 2e-6,
                     qPrintable(QString::number(i)));
        previous = wireEnd;
        waited.push_back(written - wireEnd);
    }
    std::nth_element(waited.begin(),
                     waited.begin() + static_cast<std::ptrdiff_t>(waited.size() / 2), waited.end());
    QVERIFY2(waited[waited.size() / 2] <= latencySeconds + 0.002,
             qPrintable(QString::number(waited[waited.size() / 2])));
}

} // namespace

class TestMonitorPty : public QObject {
    Q_OBJECT
private slots:
    void everyFrameAndFaultHeard_data();
    void everyFrameAndFaultHeard();
    void replyTimesAreTrue_data();
    void replyTimesAreTrue();
    void censusEqualsThePlayersLog_data();
    void censusEqualsThePlayersLog();
    void playerFailsOnAByteReceived();
    void findSettingsHearsFramesAtTheLinesOwn_data();
    void findSettingsHearsFramesAtTheLinesOwn();
};

void TestMonitorPty::everyFrameAndFaultHeard_data() {
    QTest::addColumn<int>("burst");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("transactions");
    QTest::addColumn<int>("readLatencyMs");
    QTest::addColumn<bool>("gapsTold");
    for (int burst : {32, 62, 64})
        for (int jitter : {0, 16})
            QTest::addRow("bursts of %d, jitter %d ms", burst, jitter)
                << burst << jitter << 9600 << 36 << 16 + jitter << false;
    QTest::newRow("bytes one by one, jitter 16 ms") << 1 << 16 << 9600 << 36 << 32 << false;
    QTest::newRow("bytes one by one, no jitter") << 1 << 0 << 9600 << 36 << 16 << false;
    // One by one without jitter, a gap can be told from 3.5 characters: at 1200 baud those are
    // 29 ms, room for the delays of a pty on a loaded machine.
    QTest::newRow("bytes one by one at 1200 baud, gaps told") << 1 << 0 << 1200 << 12 << 8 << true;
}

void TestMonitorPty::everyFrameAndFaultHeard() {
    QFETCH(int, burst);
    QFETCH(int, jitterMs);
    QFETCH(int, baud);
    QFETCH(int, transactions);
    QFETCH(int, readLatencyMs);
    QFETCH(bool, gapsTold);
    const Heard heard = PlayAndListen({burst, jitterMs, baud, transactions, readLatencyMs});
    QCOMPARE(heard.listenStatus, 130);
    QCOMPARE(heard.playerStatus, 0);
    QCOMPARE(heard.playerEnd[QStringLiteral("received")].toInt(-1), 0);
    QVERIFY(heard.played.size() >= static_cast<std::size_t>(2 * transactions - 2));

    // Every played frame with a valid CRC, recovered in order; every fault named.
    QStringList expectedValid;
    QStringList faults;
    int at = -1;
    int requests = 0;
    int noiseBytes = 0;
    for (std::size_t i = 0; i < heard.played.size(); ++i) {
        const QJsonObject &played = heard.played[i];
        const QString hex = Hex(Field(played, "hex"));
        const QString role = Field(played, "role");
        const QString fault = Field(played, "fault");
        faults << fault;
        if (role == u"noise") {
            noiseBytes += static_cast<int>(hex.split(u' ').size());
            // A late read on a loaded machine can look like a silence inside the noise, which
            // then comes as more than one record: its first piece starts it.
            QVERIFY2(NoiseStarting(heard.frames, hex, at), qPrintable(hex));
            continue;
        }
        const bool garbled = role == u"reply" && fault == u"bad-crc";
        const int found =
            Find(heard.frames, hex, garbled ? QStringLiteral("bad-crc") : QStringLiteral("frame"),
                 at + 1);
        QVERIFY2(found > at, qPrintable(QStringLiteral("frame %1 (%2) not heard").arg(i).arg(hex)));
        at = found;
        const QJsonObject &record = heard.frames[static_cast<std::size_t>(found)];
        QCOMPARE(Field(record, "role"), role);
        if (role == u"request") {
            ++requests;
            const QString cause = Field(record, "cause");
            const QString expected =
                fault == u"exception" || fault == u"no-reply" || fault == u"bad-crc"
                    ? fault
                    : QStringLiteral("ok");
            QVERIFY2(cause == expected, qPrintable(hex + u' ' + cause + u' ' + fault));
            if (fault != u"no-reply") {
                const QJsonObject &reply =
                    heard
                        .frames[static_cast<std::size_t>(record[QStringLiteral("paired")].toInt())];
                QCOMPARE(Field(reply, "hex"), Hex(Field(heard.played[i + 1], "hex")));
            }
            if (gapsTold && (fault == u"zero-gap" || fault == u"short-gap"))
                QVERIFY2(record[QStringLiteral("short_gap")].toBool(),
                         qPrintable(hex + u' ' + fault));
        }
    }
    for (const char *fault : {"exception", "no-reply", "bad-crc", "noise", "zero-gap", "short-gap"})
        QVERIFY(faults.contains(QLatin1String(fault)));
    WireTimesHold(heard.played, baud, jitterMs);
    // Nothing heard that was not played; noise on a line that reported no framing error is
    // noise, not line errors.
    QCOMPARE(heard.census[QStringLiteral("noise_bytes")].toInt(), noiseBytes);
    for (const QJsonObject &frame : heard.frames)
        if (Field(frame, "role") == u"noise")
            QCOMPARE(Field(frame, "cause"), QStringLiteral("noise"));
    QCOMPARE(heard.census[QStringLiteral("orphans")].toInt(), 0);
    QCOMPARE(heard.census[QStringLiteral("master")][QStringLiteral("requests")].toInt(), requests);
    QVERIFY(heard.census[QStringLiteral("interrupted")].toBool());
}

void TestMonitorPty::replyTimesAreTrue_data() {
    QTest::addColumn<int>("burst");
    QTest::addColumn<bool>("boundedHeard"); // some replies must come in their request's read
    // Bursts of 32 behind a 16 ms timer: most replies come in the read of their request.
    QTest::newRow("bursts of 32") << 32 << true;
    QTest::newRow("bytes one by one") << 1 << false;
}

// The player's log has each reply's true gap; listen must never state a time below it by more
// than it says it may be off, and a reply in the read of its request must have no reply_ms.
void TestMonitorPty::replyTimesAreTrue() {
    QFETCH(int, burst);
    QFETCH(bool, boundedHeard);
    const int baud = 9600;
    const Heard heard = PlayAndListen({burst, 0, baud, 36, 16});
    QCOMPARE(heard.listenStatus, 130);
    const double charMs = std::ceil(10'000'000.0 / baud) / 1000.0; // the player's own
    constexpr double Rounding = 0.002;                             // of the printed ms
    int at = -1;
    int measured = 0;
    int bounded = 0;
    for (const QJsonObject &played : heard.played) {
        if (Field(played, "role") != u"reply" || Field(played, "fault") == u"bad-crc")
            continue;
        const QString hex = Hex(Field(played, "hex"));
        // A 06h reply is its request's echo: the record after the request's.
        do
            at = Find(heard.frames, hex, QStringLiteral("frame"), at + 1);
        while (at >= 0 && Field(heard.frames[static_cast<std::size_t>(at)], "role") != u"reply");
        QVERIFY2(at >= 0, qPrintable(hex));
        const QJsonObject &reply = heard.frames[static_cast<std::size_t>(at)];
        const double truth = played[QStringLiteral("gapChars")].toDouble() * charMs;
        const QString where =
            hex + QStringLiteral(", true %1 ms: ").arg(truth) +
            QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        const bool hasTime = reply.contains(QStringLiteral("reply_ms"));
        const bool hasBound = reply.contains(QStringLiteral("reply_at_most_ms"));
        QVERIFY2(hasTime != hasBound, qPrintable(where));
        QCOMPARE(reply.contains(QStringLiteral("reply_uncertainty_ms")), hasTime);
        if (hasTime) {
            ++measured;
            const double time = reply[QStringLiteral("reply_ms")].toDouble();
            const double uncertainty = reply[QStringLiteral("reply_uncertainty_ms")].toDouble();
            QVERIFY2(time >= truth - uncertainty - Rounding, qPrintable(where));
        } else {
            ++bounded;
            QVERIFY2(reply[QStringLiteral("reply_at_most_ms")].toDouble() >= truth - Rounding,
                     qPrintable(where));
        }
    }
    QVERIFY(measured + bounded > 20);
    if (boundedHeard)
        QVERIFY2(bounded > 0, "every reply of a burst given a measured time");
    else
        QVERIFY2(measured > bounded, qPrintable(QStringLiteral("%1 bounded").arg(bounded)));
    // The census: figures over the measured times only, the others counted apart.
    int timed = 0;
    int untimed = 0;
    for (const QJsonObject &frame : heard.frames)
        if (Field(frame, "role") == u"reply")
            ++(frame.contains(QStringLiteral("reply_ms")) ? timed : untimed);
    int censusTimed = 0;
    int censusUntimed = 0;
    for (const QJsonValue &slave : heard.census[QStringLiteral("slaves")].toArray()) {
        censusTimed += slave[QStringLiteral("reply_ms")][QStringLiteral("count")].toInt();
        censusUntimed += slave[QStringLiteral("reply_unmeasured")][QStringLiteral("count")].toInt();
    }
    QCOMPARE(censusTimed, timed);
    QCOMPARE(censusUntimed, untimed);
}

void TestMonitorPty::censusEqualsThePlayersLog_data() {
    QTest::addColumn<int>("burst");
    // The README's set-up: 19200 baud, bursts up to 16 ms late, listen told its default 16 ms
    // latency, which the jitter exceeds.
    for (int burst : {1, 32, 62, 64})
        QTest::addRow("bursts of %d, jitter 16 ms", burst) << burst;
}

// Every frame played, its CRC valid or not, framed as played, and the census's counts those of
// the player's log.
void TestMonitorPty::censusEqualsThePlayersLog() {
    QFETCH(int, burst);
    const Heard heard = PlayAndListen({burst, 16, 19200, 120, 16});
    QCOMPARE(heard.listenStatus, 130);
    QCOMPARE(heard.playerStatus, 0);
    int requests = 0;
    int noReplies = 0;
    int badCrc = 0;
    int exceptions = 0;
    int noiseBytes = 0;
    int at = -1;
    for (const QJsonObject &played : heard.played) {
        const QString hex = Hex(Field(played, "hex"));
        const QString role = Field(played, "role");
        const QString fault = Field(played, "fault");
        if (role == u"noise") {
            noiseBytes += static_cast<int>(hex.split(u' ').size());
            continue;
        }
        requests += role == u"request" ? 1 : 0;
        noReplies += fault == u"no-reply" ? 1 : 0;
        exceptions += role == u"reply" && fault == u"exception" ? 1 : 0;
        const bool garbled = role == u"reply" && fault == u"bad-crc";
        badCrc += garbled ? 1 : 0;
        const int found =
            Find(heard.frames, hex, garbled ? QStringLiteral("bad-crc") : QStringLiteral("frame"),
                 at + 1);
        QVERIFY2(found > at,
                 qPrintable(QStringLiteral("%1 (%2) not framed as played").arg(hex, fault)));
        // Only the played noise may lie between it and the frame before.
        for (int between = at + 1; between < found; ++between)
            QVERIFY2(Field(heard.frames[static_cast<std::size_t>(between)], "role") == u"noise",
                     qPrintable(
                         QStringLiteral("before %1 (%2): %3")
                             .arg(hex, fault,
                                  Field(heard.frames[static_cast<std::size_t>(between)], "hex"))));
        at = found;
    }
    int censusBadCrc = 0;
    int censusShort = 0;
    int censusNoReplies = 0;
    int censusExceptions = 0;
    for (const QJsonValue &slave : heard.census[QStringLiteral("slaves")].toArray()) {
        censusBadCrc += slave[QStringLiteral("crc_errors")].toInt();
        censusShort += slave[QStringLiteral("short_replies")].toInt();
        censusNoReplies += slave[QStringLiteral("no_replies")].toInt();
        for (const QJsonValue &count : slave[QStringLiteral("exceptions")].toObject())
            censusExceptions += count.toInt();
    }
    QCOMPARE(censusBadCrc, badCrc);
    QCOMPARE(censusShort, 0);
    QCOMPARE(censusNoReplies, noReplies);
    QCOMPARE(censusExceptions, exceptions);
    QCOMPARE(heard.census[QStringLiteral("master")][QStringLiteral("requests")].toInt(), requests);
    QCOMPARE(heard.census[QStringLiteral("noise_bytes")].toInt(), noiseBytes);
    QCOMPARE(heard.census[QStringLiteral("orphans")].toInt(), 0);
}

// The check that the monitor never sends has teeth: a listener that writes one byte fails the
// player.
void TestMonitorPty::playerFailsOnAByteReceived() {
    QProcess player;
    player.start(QStringLiteral(SLAVE_SIM),
                 {QStringLiteral("--play"), QStringLiteral("--transactions"), QStringLiteral("2"),
                  QStringLiteral("--linger-ms"), QStringLiteral("500")});
    QVERIFY(player.waitForReadyRead(10'000));
    const QString path = QString::fromLatin1(player.readLine().trimmed());
    QFile line(path);
    QVERIFY(line.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    QCOMPARE(line.write("\x01", 1), 1);
    QVERIFY(player.waitForFinished(10'000));
    QCOMPARE(player.exitCode(), 3);
    QVERIFY(player.readAllStandardError().contains("must never send"));
}

void TestMonitorPty::findSettingsHearsFramesAtTheLinesOwn_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<int>("transactions"); // enough to play through every candidate's listening
    QTest::newRow("38400 odd") << 38400 << QStringLiteral("O") << 400;
    QTest::newRow("9600 even") << 9600 << QStringLiteral("E") << 120;
    QTest::newRow("115200 none") << 115200 << QStringLiteral("N") << 1500;
}

// A pty hands every candidate setting the same bytes, so what is shown here is the command's
// path: each candidate listened to in turn on one read-only opening, and CRC-valid frames found
// at the line's own baud rate and parity; that a wrong setting hears no frames is shown on
// re-framed bytes in test_settings_score.
void TestMonitorPty::findSettingsHearsFramesAtTheLinesOwn() {
    QFETCH(int, baud);
    QFETCH(QString, parity);
    QFETCH(int, transactions);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("played.jsonl"));
    QProcess player;
    player.start(QStringLiteral(SLAVE_SIM),
                 {QStringLiteral("--play"), QStringLiteral("--baud"), QString::number(baud),
                  QStringLiteral("--parity"), parity, QStringLiteral("--burst"),
                  QStringLiteral("32"), QStringLiteral("--transactions"),
                  QString::number(transactions), QStringLiteral("--linger-ms"),
                  QStringLiteral("300"), QStringLiteral("--log"), log});
    QVERIFY(player.waitForStarted() && player.waitForReadyRead(10'000));
    const QString path = QString::fromLatin1(player.readLine().trimmed());
    QProcess listen;
    listen.start(QStringLiteral(CLI_PROGRAM),
                 {QStringLiteral("listen"), QStringLiteral("--find-settings"),
                  QStringLiteral("--try-ms"), QStringLiteral("150"), QStringLiteral("--port"),
                  path});
    QVERIFY(listen.waitForFinished(60'000));
    QVERIFY(player.waitForFinished(60'000));
    QCOMPARE(listen.exitCode(), 0);
    QCOMPARE(player.exitCode(), 0);
    QFile played(log);
    QVERIFY(played.open(QIODevice::ReadOnly));
    QVERIFY(played.readAll().contains("\"received\":0"));

    const QString parityName = parity == u"O"   ? QStringLiteral("odd")
                               : parity == u"E" ? QStringLiteral("even")
                                                : QStringLiteral("none");
    int candidates = 0;
    bool ownHeard = false;
    QJsonObject result;
    for (const QJsonObject &line : JsonLines(listen.readAllStandardOutput())) {
        if (line.contains(QStringLiteral("settings"))) {
            result = line[QStringLiteral("settings")].toObject();
            continue;
        }
        const QJsonObject candidate = line[QStringLiteral("candidate")].toObject();
        ++candidates;
        if (candidate[QStringLiteral("baud")].toInt() == baud &&
            Field(candidate, "parity") == parityName) {
            const int frames = candidate[QStringLiteral("frames")].toInt();
            const int inFrames = candidate[QStringLiteral("bytes_in_frames")].toInt();
            ownHeard = frames >= 2 && 2 * inFrames >= candidate[QStringLiteral("bytes")].toInt();
        }
    }
    QCOMPARE(candidates, 24);
    QVERIFY(ownHeard);
    QVERIFY(result[QStringLiteral("found")].toBool());
    QVERIFY(result[QStringLiteral("frames")].toInt() >= 2);
}

QTEST_GUILESS_MAIN(TestMonitorPty)
#include "test_monitor_pty.moc"
