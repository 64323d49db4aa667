// What the passive monitor tells is what it heard: modbus-rtu-cli listen on one side of a pty,
// this test writing a conversation on the other. A master's retry of a 05h/06h/08h request is
// no reply; a request still within its bound when listening stops is not unanswered; a line
// that never falls silent does not stall the no-reply; a cut exception has no code; the pcap
// tells Wireshark which way each frame went and never goes back in time; find-settings names
// every setting that heard the line as well.

#include "modbus/frame/modbus_frame.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

QByteArray Rtu(const char *hex) {
    QByteArray bytes = QByteArray::fromHex(hex);
    const std::uint16_t crc =
        ModbusCrc16({reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size())});
    bytes.append(static_cast<char>(crc >> 8));
    bytes.append(static_cast<char>(crc & 0xFF));
    return bytes;
}

// The far end of the line: a new pseudo-terminal, raw from the start.
class LineWriter {
public:
    LineWriter() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        path_ = QString::fromLocal8Bit(ptsname(master_));
        const int slave = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        termios raw{};
        if (slave >= 0 && tcgetattr(slave, &raw) == 0) {
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
        }
        if (slave >= 0)
            ::close(slave);
    }
    ~LineWriter() {
        if (master_ >= 0)
            ::close(master_);
    }
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    const QString &Path() const { return path_; }
    // Until the listener holds the other side open (the master side reports a hang-up before).
    bool WaitForListener() const {
        return QTest::qWaitFor(
            [this] {
                pollfd fd{master_, POLLIN, 0};
                return ::poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0;
            },
            20'000);
    }
    void Write(const QByteArray &bytes) const {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t done = ::write(master_, bytes.constData() + at,
                                         static_cast<std::size_t>(bytes.size() - at));
            if (done > 0)
                at += done;
            else if (errno != EAGAIN && errno != EINTR)
                return;
        }
    }
    // A wait that keeps the event loop turning, so the listener's output is read meanwhile.
    static void Pause(std::chrono::milliseconds time) {
        QTest::qWait(static_cast<int>(time.count()));
    }

private:
    int master_ = -1;
    QString path_;
};

struct Heard {
    std::vector<QJsonObject> frames;
    QJsonObject census;
    QJsonObject settings;
    int status = -1;
};

Heard Parse(const QByteArray &text) {
    Heard heard;
    for (const QByteArray &line : text.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("frame")))
            heard.frames.push_back(object[QStringLiteral("frame")].toObject());
        else if (object.contains(QStringLiteral("census")))
            heard.census = object[QStringLiteral("census")].toObject();
        else if (object.contains(QStringLiteral("settings")))
            heard.settings = object[QStringLiteral("settings")].toObject();
    }
    return heard;
}

bool StartListen(QProcess &listen, const LineWriter &line, QStringList more) {
    listen.start(QStringLiteral(CLI_PROGRAM),
                 QStringList{QStringLiteral("listen"), QStringLiteral("--port"), line.Path(),
                             QStringLiteral("--baud"), QStringLiteral("9600")} +
                     more);
    if (!listen.waitForStarted() || !line.WaitForListener())
        return false;
    // Opening, the listener sets the line up and drops what waited: nothing is written before.
    LineWriter::Pause(500ms);
    return true;
}

Heard Interrupt(QProcess &listen) {
    ::kill(static_cast<pid_t>(listen.processId()), SIGINT);
    listen.waitForFinished(20'000);
    Heard heard = Parse(listen.readAllStandardOutput());
    heard.status = listen.exitCode();
    return heard;
}

QString Field(const QJsonObject &object, const char *name) {
    return object[QLatin1String(name)].toString();
}

QJsonObject SlaveCensus(const QJsonObject &census, int slave) {
    for (const QJsonValue &value : census[QStringLiteral("slaves")].toArray())
        if (value[QStringLiteral("slave")].toInt() == slave)
            return value.toObject();
    return {};
}

QString Told(const std::vector<QJsonObject> &frames) {
    QStringList words;
    for (const QJsonObject &frame : frames)
        words << Field(frame, "role") + u':' + Field(frame, "cause") +
                     (frame[QStringLiteral("pairing_in_doubt")].toBool() ? QStringLiteral("?")
                                                                         : QString());
    return words.join(u' ');
}

} // namespace

class TestMonitorTruthPty : public QObject {
    Q_OBJECT
private slots:
    void aRetryIsNoReply();
    void stopIsNoFailure();
    void aLineThatNeverFallsSilentDoesNotStall();
    void aCutExceptionHasNoCode();
    void wiresharkTellsQueryFromResponse();
    void findSettingsNamesEveryAlike();
};

// A master's 06h request, the same again 300 ms later, the echo 10 ms after that: the first got
// no reply, and which copy the echo answered is in doubt, so its time counts nowhere.
void TestMonitorTruthPty::aRetryIsNoReply() {
    LineWriter line;
    QProcess listen;
    QVERIFY(StartListen(listen, line, {}));
    const QByteArray write = Rtu("010600070005");
    line.Write(write);
    LineWriter::Pause(300ms);
    line.Write(write);
    LineWriter::Pause(10ms);
    line.Write(write);
    LineWriter::Pause(100ms);
    line.Write(Rtu("010300000001"));
    LineWriter::Pause(20ms);
    line.Write(Rtu("0103020007"));
    LineWriter::Pause(1500ms);
    const Heard heard = Interrupt(listen);
    QCOMPARE(heard.status, 130);
    QCOMPARE(Told(heard.frames),
             QStringLiteral("request:no-reply? request:ok? reply:ok? request:ok reply:ok"));
    const QJsonObject slave = SlaveCensus(heard.census, 1);
    QCOMPARE(slave[QStringLiteral("no_replies")].toInt(), 1);
    QCOMPARE(slave[QStringLiteral("reply_in_doubt")].toInt(), 1);
    QCOMPARE(slave[QStringLiteral("reply_ms")][QStringLiteral("count")].toInt(), 1);
    QVERIFY(slave[QStringLiteral("reply_ms")][QStringLiteral("max")].toDouble() < 100);
}

// Ctrl+C while a request may still be answered: stopped, not unanswered.
void TestMonitorTruthPty::stopIsNoFailure() {
    LineWriter line;
    QProcess listen;
    QVERIFY(StartListen(listen, line, {QStringLiteral("--reply-bound"), QStringLiteral("60000")}));
    line.Write(Rtu("070300000002"));
    LineWriter::Pause(500ms);
    const Heard heard = Interrupt(listen);
    QCOMPARE(heard.status, 130);
    QCOMPARE(Told(heard.frames), QStringLiteral("request:stopped"));
    const QJsonObject slave = SlaveCensus(heard.census, 7);
    QCOMPARE(slave[QStringLiteral("no_replies")].toInt(), 0);
    QCOMPARE(slave[QStringLiteral("unanswered_at_stop")].toInt(), 1);
}

// A request, then frame heads and stray bytes at the line's rate with never a silence: the
// no-reply is told while the flood goes on.
void TestMonitorTruthPty::aLineThatNeverFallsSilentDoesNotStall() {
    LineWriter line;
    QProcess listen;
    QVERIFY(StartListen(listen, line, {QStringLiteral("--reply-bound"), QStringLiteral("300")}));
    line.Write(Rtu("020300000002"));
    QByteArray output;
    bool toldDuringFlood = false;
    // Ten bytes every 10 ms: a little faster than 9600 baud carries them.
    for (int round = 0; round < 400 && !toldDuringFlood; ++round) {
        line.Write(QByteArray::fromHex("0110") + QByteArray(1, static_cast<char>(round)) +
                   QByteArray::fromHex("02100A0B0C0D0E"));
        LineWriter::Pause(10ms);
        output += listen.readAllStandardOutput();
        toldDuringFlood = output.contains("\"cause\":\"no-reply\"");
    }
    const Heard heard = Interrupt(listen);
    QVERIFY2(toldDuringFlood, qPrintable(QStringLiteral("nothing told while the line was busy: ") +
                                         QString::fromUtf8(output.left(600))));
    QCOMPARE(heard.status, 130);
}

// 01 83 41 81: an exception cut before its code's place, the 41 a CRC byte.
void TestMonitorTruthPty::aCutExceptionHasNoCode() {
    LineWriter line;
    QProcess listen;
    QVERIFY(StartListen(listen, line, {}));
    line.Write(Rtu("010300000002"));
    LineWriter::Pause(30ms);
    line.Write(QByteArray::fromHex("01834181"));
    LineWriter::Pause(400ms);
    const Heard heard = Interrupt(listen);
    QCOMPARE(Told(heard.frames), QStringLiteral("request:short-reply reply:short-reply"));
    QVERIFY(!heard.frames.back().contains(QStringLiteral("exception")));
    const QJsonObject slave = SlaveCensus(heard.census, 1);
    QVERIFY(slave[QStringLiteral("exceptions")].toObject().isEmpty());
    QCOMPARE(slave[QStringLiteral("short_replies")].toInt(), 1);
}

// tshark's Modbus RTU decoder classifies every frame of the capture as query or response, those
// whose reply equals the request among them, and the capture's time never goes back.
void TestMonitorTruthPty::wiresharkTellsQueryFromResponse() {
    QTemporaryDir dir;
    const QString pcap = dir.filePath(QStringLiteral("bus.pcap"));
    LineWriter line;
    QProcess listen;
    QVERIFY(StartListen(listen, line, {QStringLiteral("--pcap"), pcap}));
    const QList<std::pair<QByteArray, QByteArray>> pairs{
        {Rtu("01050010FF00"), Rtu("01050010FF00")},
        {Rtu("010600070005"), Rtu("010600070005")},
        {Rtu("010800001234"), Rtu("010800001234")},
        {Rtu("0117000000020064000102ABCD"), Rtu("01170400010002")},
        {Rtu("012B0E0100"), Rtu("012B0E0101000002000341434501025337")},
        {Rtu("010300000002"), Rtu("0103040001000A")},
        {Rtu("010300000002"), Rtu("018302")},
    };
    for (const auto &[request, reply] : pairs) {
        line.Write(request);
        LineWriter::Pause(30ms);
        line.Write(reply);
        LineWriter::Pause(60ms);
    }
    LineWriter::Pause(300ms);
    const Heard heard = Interrupt(listen);
    QCOMPARE(heard.status, 130);
    QCOMPARE(heard.frames.size(), static_cast<std::size_t>(2 * pairs.size()));
    QProcess tshark;
    tshark.start(
        QStringLiteral("tshark"),
        {QStringLiteral("-r"), pcap, QStringLiteral("-o"), QStringLiteral("mbrtu.udp.port:5020"),
         QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-e"),
         QStringLiteral("frame.time_epoch"), QStringLiteral("-e"), QStringLiteral("_ws.col.Info")});
    QVERIFY(tshark.waitForFinished(60'000));
    const QStringList rows =
        QString::fromUtf8(tshark.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), static_cast<qsizetype>(2 * pairs.size()));
    double previous = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(u'\t');
        QCOMPARE(fields.size(), qsizetype{2});
        const QString expected = i % 2 == 0 ? QStringLiteral("Query") : QStringLiteral("Response");
        QVERIFY2(fields[1].trimmed().startsWith(expected) && !fields[1].contains(u"classify"),
                 qPrintable(rows[i]));
        const double time = fields[0].toDouble();
        QVERIFY2(time >= previous, qPrintable(rows[i]));
        previous = time;
    }
}

// Clean polling on a pty all through find-settings: every setting hears the same traffic, each
// its own stretch of it, and all are named alike the one chosen.
void TestMonitorTruthPty::findSettingsNamesEveryAlike() {
    LineWriter line;
    QProcess listen;
    listen.start(QStringLiteral(CLI_PROGRAM),
                 {QStringLiteral("listen"), QStringLiteral("--find-settings"),
                  QStringLiteral("--try-ms"), QStringLiteral("150"), QStringLiteral("--port"),
                  line.Path()});
    QVERIFY(listen.waitForStarted() && line.WaitForListener());
    const QByteArray request = Rtu("010300000002");
    const QByteArray reply = Rtu("0103040001000A");
    while (listen.state() == QProcess::Running) {
        line.Write(request);
        LineWriter::Pause(8ms);
        line.Write(reply);
        LineWriter::Pause(12ms);
    }
    const Heard heard = Parse(listen.readAllStandardOutput());
    QCOMPARE(listen.exitCode(), 0);
    QVERIFY(heard.settings[QStringLiteral("found")].toBool());
    // 24 candidates: the one chosen and every other that heard its frames.
    QVERIFY2(heard.settings[QStringLiteral("alike")].toArray().size() >= 20,
             qPrintable(QJsonDocument(heard.settings).toJson(QJsonDocument::Compact)));
}

QTEST_GUILESS_MAIN(TestMonitorTruthPty)
#include "test_monitor_truth_pty.moc"
