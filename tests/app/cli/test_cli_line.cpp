// The real modbus-rtu-cli against the simulated slave on a pseudo-terminal (and over TCP):
// the five commands, the cause of every misbehaviour the slave can show with the JSON read by
// Python's json module, the exit statuses, usage errors that send nothing, a port that will
// not open, and Ctrl+C in the middle of a run; a server that hangs up and a pty that vanishes
// (reopened with growing waits, one message each way), SIGINT and SIGTERM with the summary and
// an ignored SIGINT, output to a full disk, and a peer flooding the line. A private settings
// folder for every run.

#include "port_map.h"
#include "pty_pair.h"
#include "simulated_slave.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run RunCli(const QStringList &arguments, int timeoutMs = 20'000) {
    QProcess cli;
    cli.start(QStringLiteral(CLI_PROGRAM), arguments);
    if (!cli.waitForFinished(timeoutMs)) {
        cli.kill();
        cli.waitForFinished();
    }
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
            cli.readAllStandardOutput(), cli.readAllStandardError()};
}

// Python's json module reads the lines; the script says what it found wrong.
QString CheckJson(const QByteArray &out, const QString &cause, const QString &final) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(CHECK_JSON), cause, final});
    python.write(out);
    python.closeWriteChannel();
    if (!python.waitForFinished(20'000))
        return QStringLiteral("python3 did not finish");
    if (python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardError());
    return {};
}

// The program with a config home of its own; as the nobody user when asked and this is root,
// since root reads a file of mode 000. The copy in folder is one nobody may run.
Run RunCliIn(const QString &configHome, const QStringList &arguments, const QString &folder = {}) {
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("HOME"), configHome);
    cli.setProcessEnvironment(environment);
    if (folder.isEmpty()) {
        cli.start(QStringLiteral(CLI_PROGRAM), arguments);
    } else {
        const QString program = folder + QStringLiteral("/modbus-rtu-cli");
        QFile::copy(QStringLiteral(CLI_PROGRAM), program);
        chmod(QFile::encodeName(program).constData(), 0755);
        cli.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")),
                  QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), program} +
                      arguments);
    }
    if (!cli.waitForFinished(20'000)) {
        cli.kill();
        cli.waitForFinished();
    }
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
            cli.readAllStandardOutput(), cli.readAllStandardError()};
}

QString SettingsIn(const QString &configHome) {
    return configHome + QStringLiteral("/QUILLONEX/TARNOVY/SETTINGS.ini");
}
// The program under way, read line by line as a script would.
class RunningCli {
public:
    explicit RunningCli(const QStringList &arguments, bool ignoreSigint = false) {
        if (ignoreSigint)
            cli_.setChildProcessModifier([] { ::signal(SIGINT, SIG_IGN); });
        cli_.start(QStringLiteral(CLI_PROGRAM), arguments);
        cli_.waitForStarted();
    }
    ~RunningCli() {
        if (cli_.state() != QProcess::NotRunning) {
            cli_.kill();
            cli_.waitForFinished();
        }
    }
    RunningCli(const RunningCli &) = delete;
    RunningCli &operator=(const RunningCli &) = delete;

    // Until the output holds `lines` lines, within the bound; whether it does.
    bool WaitForLines(qsizetype lines, int boundMs = 15'000) {
        const QDeadlineTimer bound(boundMs);
        while (out.count('\n') < lines && !bound.hasExpired() &&
               cli_.state() == QProcess::Running) {
            cli_.waitForReadyRead(50);
            out += cli_.readAllStandardOutput();
        }
        out += cli_.readAllStandardOutput();
        return out.count('\n') >= lines;
    }
    void Signal(int number) { ::kill(static_cast<pid_t>(cli_.processId()), number); }
    // The exit status, or -1 when it did not end normally within the bound.
    int Finish(int boundMs) {
        if (!cli_.waitForFinished(boundMs))
            return -1;
        out += cli_.readAllStandardOutput();
        err += cli_.readAllStandardError();
        return cli_.exitStatus() == QProcess::NormalExit ? cli_.exitCode() : -1;
    }
    bool Running() const { return cli_.state() == QProcess::Running; }

    QByteArray out;
    QByteArray err;

private:
    QProcess cli_;
};

// A peer that floods its end of a pseudo-terminal with bytes, without a pause, and drains what
// the master sends so that the master's requests never block.
class FloodingPeer {
public:
    FloodingPeer() {
        held_ = ::open(QFile::encodeName(pty_.SlavePath()).constData(), O_RDWR | O_NOCTTY);
        termios raw{};
        if (held_ >= 0 && ::tcgetattr(held_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(held_, TCSANOW, &raw);
        }
        thread_ = std::thread([this] { Flood(); });
    }
    ~FloodingPeer() {
        stop_ = true;
        thread_.join();
        if (held_ >= 0)
            ::close(held_);
    }
    FloodingPeer(const FloodingPeer &) = delete;
    FloodingPeer &operator=(const FloodingPeer &) = delete;

    QString Path() const { return pty_.SlavePath(); }
    qint64 Sent() const { return sent_; }

private:
    void Flood() {
        char chunk[512];
        for (std::size_t k = 0; k < sizeof chunk; ++k)
            chunk[k] = static_cast<char>(0x80 | (k & 0x7F)); // never a frame of slave 1
        char sink[4096];
        while (!stop_) {
            const auto written = ::write(pty_.Master(), chunk, sizeof chunk);
            if (written > 0)
                sent_ += written;
            else
                QThread::usleep(200);
            while (::read(pty_.Master(), sink, sizeof sink) > 0) {
            }
        }
    }

    PtyPair pty_;
    int held_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
};

} // namespace

class TestCliLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void commandsAndCauses_data();
    void commandsAndCauses();
    void usageErrorsSendNothing_data();
    void usageErrorsSendNothing();
    void portThatWillNotOpen_data();
    void portThatWillNotOpen();
    void textOutputOfARead();
    void ctrlCStopsBetweenAttempts_data();
    void ctrlCStopsBetweenAttempts();
    void truthOnTheLine_data();
    void truthOnTheLine();
    void replyOfAnEarlierRunIsNotThisRunsReply();
    void unreadableSettingsKeepThePortClosed_data();
    void unreadableSettingsKeepThePortClosed();
    void settingsAreOnlyRead();
    void evidenceAfterARun();
    void lowLatencyWhereItCannotBe_data();
    void lowLatencyWhereItCannotBe();
    void reconnectsAfterTheServerHungUp();
    void vanishedPort_data();
    void vanishedPort();
    void signalEndsTheRunWithItsSummary_data();
    void signalEndsTheRunWithItsSummary();
    void ignoredSigintStaysIgnored();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void floodIsOneLinePerBurst();
    void waitIsAtLeastTheStatedTime_data();
    void waitIsAtLeastTheStatedTime();
    void replyAfterTheDeadlineIsLateHoweverLateTheLoop();
    void stopIsNoFailure();

private:
    QTemporaryDir home_;
};

void TestCliLine::initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path()));
    qputenv("HOME", QFile::encodeName(home_.path()));
}

void TestCliLine::commandsAndCauses_data() {
    QTest::addColumn<QStringList>("slave");
    QTest::addColumn<QString>("port"); // LINK, COM1 (mapped to the link) or TCP
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("final");

    const auto S = [](const char *text) {
        return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
    };
    QTest::newRow("read, ok") << S("--set 0=0x1234") << "LINK" << S("read 0") << 0 << "ok"
                              << "summary";
    QTest::newRow("read on COM1 from [PORTS]") << S("") << "COM1" << S("read 0") << 0 << "ok"
                                               << "summary";
    QTest::newRow("write") << S("") << "LINK" << S("write 3 65535") << 0 << "ok"
                           << "summary";
    QTest::newRow("write10") << S("") << "LINK" << S("write10 3 1") << 0 << "ok"
                             << "summary";
    QTest::newRow("write2") << S("") << "LINK" << S("write2 3 1 2") << 0 << "ok"
                            << "summary";
    QTest::newRow("scan, found") << S("--address 3") << "LINK" << S("--timeout 20 scan 1-4") << 0
                                 << "ok"
                                 << "found";
    QTest::newRow("scan, none") << S("--silent") << "LINK" << S("--timeout 20 scan 5-6") << 1
                                << "no-reply"
                                << "found";
    QTest::newRow("count of three, paced line")
        << S("--baud 19200") << "LINK" << S("--baud 19200 --count 3 --interval 5 read 0") << 0
        << "ok"
        << "summary";
    QTest::newRow("no-reply") << S("--silent") << "LINK" << S("--retries 1 read 0") << 1
                              << "no-reply"
                              << "summary";
    QTest::newRow("echo-only") << S("--echo --silent") << "LINK" << S("--retries 0 read 0") << 1
                               << "echo-only"
                               << "summary";
    QTest::newRow("no-echo") << S("") << "LINK" << S("--echo --retries 0 read 0") << 1 << "no-echo"
                             << "summary";
    QTest::newRow("echo suppressed, ok") << S("--echo") << "LINK" << S("--echo read 0") << 0 << "ok"
                                         << "summary";
    QTest::newRow("short-reply") << S("--short 3") << "LINK" << S("--retries 0 read 0") << 1
                                 << "short-reply"
                                 << "summary";
    QTest::newRow("bad-crc") << S("--bad-crc") << "LINK" << S("--retries 0 read 0") << 1
                             << "bad-crc"
                             << "summary";
    QTest::newRow("wrong-address")
        << S("--wrong-address") << "LINK" << S("--retries 0 read 0") << 1 << "wrong-address"
        << "summary";
    QTest::newRow("wrong-function")
        << S("--wrong-function") << "LINK" << S("--retries 0 read 0") << 1 << "wrong-function"
        << "summary";
    QTest::newRow("wrong-field, byte count")
        << S("--wrong-count") << "LINK" << S("--retries 0 read 0") << 1 << "wrong-field"
        << "summary";
    QTest::newRow("wrong-field, register")
        << S("--wrong-register") << "LINK" << S("--retries 0 write 1 1") << 1 << "wrong-field"
        << "summary";
    // An exception ends the transaction at once, whatever the retries.
    QTest::newRow("exception, illegal address")
        << S("--illegal 5") << "LINK" << S("--retries 4 write 5 1") << 1 << "exception"
        << "summary";
    QTest::newRow("exception, code 4")
        << S("--exception-code 4") << "LINK" << S("write2 0 1 2") << 1 << "exception"
        << "summary";
    QTest::newRow("unsolicited") << S("--noise 4 --noise-after-ms 5") << "LINK"
                                 << S("--count 2 --interval 100 read 0") << 0 << "unsolicited"
                                 << "summary";
    QTest::newRow("tcp, ok") << S("--tcp 0") << "TCP" << S("read 0") << 0 << "ok"
                             << "summary";
    // On a pty the slave sees whether the master chose odd parity: the letters and the words
    // reach the line on both sides.
    QTest::newRow("parity by letter, the slave's line matches")
        << S("--match-line --parity o") << "LINK" << S("--parity O read 0") << 0 << "ok"
        << "summary";
    QTest::newRow("parity in words, the slave's line matches")
        << S("--match-line --parity Even") << "LINK" << S("--parity e read 0") << 0 << "ok"
        << "summary";
    QTest::newRow("parity by letter, the slave's line differs")
        << S("--match-line --parity O") << "LINK" << S("--parity E --retries 0 read 0") << 1
        << "no-reply"
        << "summary";
    QTest::newRow("port-offline, server hangs up") << S("--tcp 0 --hang-up-mid-reply") << "TCP"
                                                   << S("--retries 2 read 0") << 1 << "port-offline"
                                                   << "summary";
}

void TestCliLine::commandsAndCauses() {
    QFETCH(QStringList, slave);
    QFETCH(QString, port);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, cause);
    QFETCH(QString, final);

    const QString link = home_.filePath(QStringLiteral("com1"));
    SimulatedSlave peer(port == u"TCP" ? QString() : link);
    QVERIFY(peer.Start(slave));
    QStringList portArguments{QStringLiteral("--port"), port == u"TCP" ? peer.PtyPath() : link};
    if (port == u"COM1") {
        QVERIFY(MapComPorts({{1, link}}));
        portArguments = {QStringLiteral("--port"), QStringLiteral("COM1")};
    }
    const Run run = RunCli(portArguments + QStringList{QStringLiteral("--json")} + arguments);
    QVERIFY2(run.status == status, run.err.constData());
    const QString fault = CheckJson(run.out, cause, final);
    QVERIFY2(fault.isEmpty(), qPrintable(fault + QString::fromUtf8(run.out)));
    if (cause == u"exception")
        QCOMPARE(run.out.count("\"attempt\""), 1);
    if (arguments.first() == u"--timeout" && status == 0)
        QVERIFY(run.out.endsWith("{\"found\":[3]}\n"));
}

void TestCliLine::usageErrorsSendNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("value above 65535") << QStringList{"write", "0", "65536"} << "VALUE";
    QTest::newRow("register above 65535") << QStringList{"read", "100000"} << "REGISTER";
    QTest::newRow("slave out of range") << QStringList{"--slave", "255", "read", "0"} << "--slave";
    QTest::newRow("unknown option") << QStringList{"--speed", "9600", "read", "0"} << "speed";
    QTest::newRow("missing argument") << QStringList{"write2", "0", "1"} << "VALUE";
    QTest::newRow("missing option value") << QStringList{"read", "0", "--timeout"} << "timeout";
    QTest::newRow("negative value")
        << QStringList{"write", "7", "-1"} << "VALUE: -1 is out of range (0 to 65535)";
}

void TestCliLine::usageErrorsSendNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const QString log = home_.filePath(QStringLiteral("usage.log"));
    QFile::remove(log);
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")), log);
    QVERIFY(peer.Start());
    const Run run = RunCli(QStringList{QStringLiteral("--port"), peer.LinkPath()} + arguments);
    QCOMPARE(run.status, 2);
    QVERIFY(run.out.isEmpty());
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY2(QString::fromUtf8(run.err).contains(named), run.err.constData());
    peer.Stop();
    QVERIFY2(!peer.Log().contains(u" rx "), qPrintable(peer.Log()));
}

void TestCliLine::portThatWillNotOpen_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("cause");
    QTest::newRow("no such device") << home_.filePath(QStringLiteral("absent")) << "No such device";
    QTest::newRow("server refuses") << "tcp://127.0.0.1:1"
                                    << "nothing listens";
    QTest::newRow("COM2 mapped to nothing") << "COM2"
                                            << "COM2";
}

void TestCliLine::portThatWillNotOpen() {
    QFETCH(QString, port);
    QFETCH(QString, cause);
    QVERIFY(MapComPorts({{2, home_.filePath(QStringLiteral("nothing-here"))}}));
    const Run run =
        RunCli({QStringLiteral("--port"), port, QStringLiteral("read"), QStringLiteral("0")});
    QCOMPARE(run.status, 3);
    QVERIFY(run.out.isEmpty());
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(u"Unable to open the selected Communication port!") &&
                 err.contains(cause),
             qPrintable(err));
}

void TestCliLine::textOutputOfARead() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start({QStringLiteral("--set"), QStringLiteral("7=4660")}));
    const Run run = RunCli(
        {QStringLiteral("--port"), peer.LinkPath(), QStringLiteral("read"), QStringLiteral("7")});
    QCOMPARE(run.status, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.size(), 2); // one attempt, no summary for a single run
    QVERIFY2(lines[0].contains("  read #1  slave 1  tx 01 03 00 07 00 01 35 CB  rx 01 03 02 12 34 "
                               "B5 33  ") &&
                 lines[0].endsWith("  ok  value 4660"),
             lines[0].constData());
}

void TestCliLine::ctrlCStopsBetweenAttempts_data() {
    QTest::addColumn<QStringList>("slave");
    QTest::addColumn<bool>("json");
    QTest::newRow("silent slave, text") << QStringList{"--silent"} << false;
    QTest::newRow("slow slave, json") << QStringList{"--delay-ms", "30"} << true;
}

void TestCliLine::ctrlCStopsBetweenAttempts() {
    QFETCH(QStringList, slave);
    QFETCH(bool, json);
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start(slave));
    QProcess cli;
    QStringList arguments{QStringLiteral("--port"),    peer.LinkPath(),
                          QStringLiteral("--timeout"), QStringLiteral("100"),
                          QStringLiteral("--count"),   QStringLiteral("1000"),
                          QStringLiteral("read"),      QStringLiteral("0")};
    if (json)
        arguments.prepend(QStringLiteral("--json"));
    cli.start(QStringLiteral(CLI_PROGRAM), arguments);
    QVERIFY(cli.waitForStarted());
    // Two attempts reported: the run is under way.
    QByteArray out;
    const QDeadlineTimer started(15'000);
    while (out.count('\n') < 2 && !started.hasExpired() && cli.state() == QProcess::Running) {
        cli.waitForReadyRead(100);
        out += cli.readAllStandardOutput();
    }
    QVERIFY2(out.count('\n') >= 2, out.constData());
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(5'000));
    out += cli.readAllStandardOutput();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 130);
    if (json) {
        const QString fault = CheckJson(out, QStringLiteral("ok"), QStringLiteral("summary"));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(out.trimmed().split('\n').last().contains("\"interrupted\":true"));
    } else {
        QVERIFY2(out.contains("summary: ") && out.contains(", interrupted\n"), out.constData());
        QVERIFY(out.contains("failures: no-reply "));
    }
}

// The attempts' JSON lines, the last line (the summary or the scan's result) apart.
QList<QJsonObject> JsonLines(const QByteArray &out) {
    QList<QJsonObject> lines;
    for (const QByteArray &line : out.trimmed().split('\n'))
        lines << QJsonDocument::fromJson(line).object();
    return lines;
}

void TestCliLine::truthOnTheLine_data() {
    QTest::addColumn<QStringList>("slave");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("causes"); // of the attempts, in order
    QTest::addColumn<int>("replyAtLeastMs"); // every reply time; -1: none to check
    QTest::addColumn<QString>("error");      // on standard error

    const auto S = [](const char *text) {
        return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
    };
    // A drive answering after 150 ms with a wait of 100: each attempt's reply is late, with its
    // true time, and the second attempt starts on a silent line instead of taking the first's.
    QTest::newRow("late replies, each its own")
        << S("--delay-ms 150") << S("--timeout 100 --retries 1 read 0") << 1
        << S("late-reply late-reply") << 149 << QString();
    QTest::newRow("reply within the wait")
        << S("--delay-ms 150") << S("--timeout 400 read 0") << 0 << S("ok") << 149 << QString();
    // Only the line's own echo comes back: nothing found, and the user hears why once.
    QTest::newRow("scan on an echoing line")
        << S("--echo --silent") << S("--timeout 20 scan 1-3") << 1
        << S("echo-only echo-only echo-only") << -1 << QStringLiteral("--echo");
    // The slave refuses the read: one attempt, no silent retries of an answer that will not
    // change.
    QTest::newRow("exception to a read ends at once")
        << S("--exception-code 2") << S("read 0") << 1 << S("exception") << -1 << QString();
}

void TestCliLine::truthOnTheLine() {
    QFETCH(QStringList, slave);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, causes);
    QFETCH(int, replyAtLeastMs);
    QFETCH(QString, error);
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start(slave));
    const Run run =
        RunCli(QStringList{QStringLiteral("--json"), QStringLiteral("--port"), peer.LinkPath()} +
               arguments);
    QCOMPARE(run.status, status);
    const QList<QJsonObject> lines = JsonLines(run.out);
    QCOMPARE(lines.size(), causes.size() + 1);
    for (qsizetype k = 0; k < causes.size(); ++k) {
        QCOMPARE(lines[k].value(u"cause").toString(), causes[k]);
        if (replyAtLeastMs >= 0) {
            QVERIFY2(lines[k].value(u"reply_ms").toDouble() >= replyAtLeastMs,
                     QJsonDocument(lines[k]).toJson().constData());
            QCOMPARE(lines[k].value(u"reply_time_from").toString(), QStringLiteral("handed"));
        }
    }
    if (!error.isEmpty())
        QVERIFY2(run.err.contains(error.toUtf8()), run.err.constData());
}

// The first run gives up after 50 ms and ends; the slave's reply to it, 300 ms after the
// request, is waiting in the driver when the second run reads another register. The second run
// gets its own register's value, not the first one's.
void TestCliLine::replyOfAnEarlierRunIsNotThisRunsReply() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start({"--set", "5=505", "--set", "7=707", "--delay-ms", "300"}));
    const QStringList common{QStringLiteral("--json"), QStringLiteral("--port"), peer.LinkPath(),
                             QStringLiteral("--retries"), QStringLiteral("0")};
    const Run first =
        RunCli(common + QStringList{"--timeout", "50", "--late-window", "0", "read", "5"});
    QCOMPARE(first.status, 1);
    QThread::msleep(400);
    const Run second = RunCli(common + QStringList{"--timeout", "1000", "read", "7"});
    const QList<QJsonObject> lines = JsonLines(second.out);
    QVERIFY2(lines.size() == 3, second.out.constData());
    // The first run's reply (505 = 01F9h) is kept as bytes that waited before this run began,
    // named so and counted among nobody's failures.
    QCOMPARE(lines[0].value(u"cause").toString(), QStringLiteral("before-run"));
    QVERIFY(lines[0].value(u"reply").toString().contains(u"01 F9"));
    QVERIFY2(lines[0].value(u"detail").toString().contains(u"before this run's first request"),
             second.out.constData());
    const QJsonObject summary = lines[2].value(u"summary").toObject();
    QCOMPARE(summary.value(u"failures").toObject(), QJsonObject());
    QCOMPARE(summary.value(u"not_counted").toObject().value(u"before-run").toInt(), 1);
    QCOMPARE(summary.value(u"attempts").toInt(), 1);
    QCOMPARE(lines[1].value(u"cause").toString(), QStringLiteral("ok"));
    QCOMPARE(lines[1].value(u"value").toInt(), 707);
    QVERIFY2(lines[1].value(u"detail").toString().contains(u"stale"), second.out.constData());
    QVERIFY2(lines[1].value(u"reply_ms").toDouble() >= 299, second.out.constData());
    QCOMPARE(second.status, 0);
}

void TestCliLine::unreadableSettingsKeepThePortClosed_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
    QTest::newRow("a link to itself") << "loop";
    QTest::newRow("mode 000, read by an unprivileged user") << "mode 000";
}

// COM2 is pinned to a simulated slave, and the settings file cannot be read: the program says
// so and exits 3, and sends nothing anywhere (no automatic order stands in for the entry).
void TestCliLine::unreadableSettingsKeepThePortClosed() {
    QFETCH(QString, kind);
    const bool unprivileged = kind == u"mode 000";
    if (unprivileged && (geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty()))
        QSKIP("Mode 000 keeps out only another user than root: this needs root and setpriv");
    QTemporaryDir folder(QStringLiteral("/tmp/cli-settings-XXXXXX"));
    QVERIFY(folder.isValid());
    QCOMPARE(chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString config = folder.filePath(QStringLiteral("config"));
    const QString ini = SettingsIn(config);
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    const QString log = folder.filePath(QStringLiteral("slave.log"));
    SimulatedSlave peer(folder.filePath(QStringLiteral("com2")), log);
    QVERIFY(peer.Start());
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[PORTS]\nCOM2=" + QFile::encodeName(peer.LinkPath()) + "\n");
    file.close();
    if (kind == u"folder") {
        QVERIFY(QFile::remove(ini) && QDir().mkpath(ini));
    } else if (kind == u"loop") {
        QVERIFY(QFile::remove(ini) && QFile::link(ini, ini));
    } else {
        for (const QString &path :
             {config, config + QStringLiteral("/QUILLONEX"), QFileInfo(ini).absolutePath()})
            QCOMPARE(chmod(QFile::encodeName(path).constData(), 0755), 0);
        QCOMPARE(chmod(QFile::encodeName(ini).constData(), 0), 0);
    }

    const Run run = RunCliIn(config,
                             {QStringLiteral("--port"), QStringLiteral("COM2"),
                              QStringLiteral("read"), QStringLiteral("0")},
                             unprivileged ? folder.path() : QString());
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(run.status == 3, qPrintable(err));
    QVERIFY(run.out.isEmpty());
    QVERIFY2(err.contains(u"Unable to read the settings from") && err.contains(ini) &&
                 err.contains(u"COM2 stays closed"),
             qPrintable(err));
    peer.Stop();
    QVERIFY2(!peer.Log().contains(u" rx "), qPrintable(peer.Log()));
}

// The program reads the ComN map and nothing else: a run in a fresh config home leaves it empty,
// and a settings file there keeps its bytes and its time.
void TestCliLine::settingsAreOnlyRead() {
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QStringList comFive{QStringLiteral("--port"), QStringLiteral("COM5"),
                              QStringLiteral("read"), QStringLiteral("0")};
    Run run = RunCliIn(config.path(), comFive);
    QCOMPARE(run.status, 3);
    QVERIFY2(QDir(config.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             qPrintable(QDir(config.path()).entryList().join(u' ')));

    const QString ini = SettingsIn(config.path());
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    const QByteArray text =
        "; bench 4\n[PORTS]\nCOM5=" + QFile::encodeName(config.filePath(QStringLiteral("none"))) +
        "\n[SETUP]\nADDRESS=9\n";
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    const QDateTime written = QFileInfo(ini).lastModified();
    QThread::msleep(20);
    run = RunCliIn(config.path(), comFive);
    QCOMPARE(run.status, 3);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
    QCOMPARE(QFileInfo(ini).lastModified(), written);
}

// Three quick replies and a slow one, past a wait of 100 ms: the folder's CSV has every attempt,
// its summary the counts and the suggested Response Delay that the run printed, and the plots
// are pictures. Run without a display: the program draws them offscreen by itself.
void TestCliLine::evidenceAfterARun() {
    QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("delays.txt"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("delay-ms 20\ndelay-ms 20\ndelay-ms 20\ndelay-ms 150\n");
    file.close();
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start({QStringLiteral("--script"), script}));
    const QString evidence = folder.filePath(QStringLiteral("evidence"));
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(CLI_PROGRAM),
              {QStringLiteral("--port"), peer.LinkPath(), QStringLiteral("--response-delay"),
               QStringLiteral("10"), QStringLiteral("--retries"), QStringLiteral("0"),
               QStringLiteral("--count"), QStringLiteral("4"), QStringLiteral("--evidence"),
               evidence, QStringLiteral("read"), QStringLiteral("0")});
    QVERIFY(cli.waitForFinished(30'000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QVERIFY2(cli.exitCode() == 1, qPrintable(out + cli.readAllStandardError()));
    const auto capture = [](const QString &text, const QString &pattern) {
        return QRegularExpression(pattern).match(text).captured(1);
    };
    QFile summaryFile(QDir(evidence).filePath(QStringLiteral("summary.txt")));
    QVERIFY(summaryFile.open(QIODevice::ReadOnly));
    const QString summary = QString::fromUtf8(summaryFile.readAll());
    const QString attempts = capture(out, QStringLiteral("summary: (\\d+) attempts"));
    QCOMPARE(attempts, QStringLiteral("4"));
    QCOMPARE(capture(summary, QStringLiteral("attempts (\\d+)")), attempts);
    QCOMPARE(capture(summary, QStringLiteral("\\n  late-reply (\\d+)\\n")), QStringLiteral("1"));
    QCOMPARE(capture(summary, QStringLiteral("Suggested Response Delay: (\\d+) ms")),
             capture(out, QStringLiteral("suggested response delay: (\\d+)")));
    QVERIFY2(summary.contains(QStringLiteral("Response Delay: 10 ms (a wait of 100.0 ms)")),
             qPrintable(summary));
    QFile csv(QDir(evidence).filePath(QStringLiteral("traffic.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 1 + 4 + 1); // header, attempts, the empty rest after the last CR LF
    QVERIFY(lines[4].contains(",late-reply,"));
    for (const char *name : {"reply-times.png", "caught.png", "failures.png"})
        QVERIFY2(!QImage(QDir(evidence).filePath(QString::fromLatin1(name))).isNull(), name);
}

void TestCliLine::lowLatencyWhereItCannotBe_data() {
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("note");
    QTest::newRow("pty") << false
                         << QStringLiteral("low-latency reads: not available on a pseudo-terminal");
    QTest::newRow("tcp") << true << QStringLiteral("low-latency reads: not available over TCP");
}

// Asked for where no driver can give it: the first record says so, the exchanges work as
// without it, and the later records do not repeat it.
void TestCliLine::lowLatencyWhereItCannotBe() {
    QFETCH(bool, tcp);
    QFETCH(QString, note);
    SimulatedSlave peer(tcp ? QString() : home_.filePath(QStringLiteral("com1")));
    QStringList slave{QStringLiteral("--set"), QStringLiteral("0=4660")};
    if (tcp)
        slave << QStringLiteral("--tcp") << QStringLiteral("0");
    QVERIFY(peer.Start(slave));
    const Run run =
        RunCli({QStringLiteral("--json"), QStringLiteral("--low-latency"), QStringLiteral("--port"),
                tcp ? peer.PtyPath() : peer.LinkPath(), QStringLiteral("--count"),
                QStringLiteral("3"), QStringLiteral("read"), QStringLiteral("0")});
    QVERIFY2(run.status == 0, run.err.constData());
    const QList<QJsonObject> lines = JsonLines(run.out);
    QVERIFY2(lines.size() == 4, run.out.constData()); // three attempts and the summary
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(lines[k].value(u"cause").toString(), QStringLiteral("ok"));
        QCOMPARE(lines[k].value(u"value").toInt(), 4660);
        const QString detail = lines[k].value(u"detail").toString();
        QVERIFY2(detail.startsWith(note) == (k == 0), qPrintable(detail));
    }
}

// The server sends half of its first reply and hangs up, then accepts again: the run reopens
// the connection after a short wait and goes on with accepted replies, and says so once each way.
void TestCliLine::reconnectsAfterTheServerHungUp() {
    SimulatedSlave peer(QString{});
    QVERIFY(peer.Start({"--tcp", "0", "--hang-up-mid-reply", "--fault-count", "1"}));
    const Run run = RunCli({"--json", "--port", peer.PtyPath(), "--count", "6", "read", "0"});
    QCOMPARE(run.status, 1); // the first transaction failed
    const QList<QJsonObject> lines = JsonLines(run.out);
    QVERIFY2(lines.size() >= 7, run.out.constData());
    QStringList causes;
    for (qsizetype k = 0; k + 1 < lines.size(); ++k)
        causes << lines[k].value(u"cause").toString();
    QCOMPARE(causes.count(QStringLiteral("port-offline")), 1);
    QCOMPARE(causes.count(QStringLiteral("ok")), 5);
    for (qsizetype k = lines.size() - 6, repetition = 2; k + 1 < lines.size(); ++k, ++repetition)
        QCOMPARE(lines[k].value(u"repetition").toInt(), repetition);
    const QJsonObject summary = lines.last().value(u"summary").toObject();
    QCOMPARE(summary.value(u"transactions").toInt(), 6);
    QCOMPARE(summary.value(u"failed_transactions").toInt(), 1);
    QCOMPARE(summary.value(u"outages").toInt(), 1);
    const QList<QByteArray> err = run.err.trimmed().split('\n');
    QVERIFY2(err.size() == 2, run.err.constData());
    QVERIFY(err[0].contains("OFFLINE") && err[0].contains("reopening"));
    QVERIFY(err[1].contains("back online"));
}

// The slave's pseudo-terminal goes away in the middle of a run. Each repetition after it tries
// once to reopen the port, after a wait that grows: the run ends at its count in bounded time
// with one message, or goes on once the device is back.
void TestCliLine::vanishedPort_data() {
    QTest::addColumn<bool>("comesBack");
    QTest::newRow("stays gone") << false;
    QTest::newRow("comes back") << true;
}

void TestCliLine::vanishedPort() {
    QFETCH(bool, comesBack);
    const QString link = home_.filePath(QStringLiteral("vanishing"));
    auto peer = std::make_unique<SimulatedSlave>(link);
    QVERIFY(peer->Start());
    RunningCli cli({"--json", "--port", link, "--count", "8", "--interval", "200", "read", "0"});
    QVERIFY2(cli.WaitForLines(2), cli.out.constData());
    QElapsedTimer outage;
    outage.start();
    peer->Kill();
    if (comesBack) {
        QThread::msleep(400);
        peer = std::make_unique<SimulatedSlave>(link);
        QVERIFY(peer->Start());
    }
    const int status = cli.Finish(20'000);
    const qint64 lasted = outage.elapsed();
    QCOMPARE(status, 1);
    QList<QJsonObject> lines;
    QStringList outageStates; // the outage's own lines, as it began and ended
    for (const QJsonObject &line : JsonLines(cli.out)) {
        if (line.contains(u"outage"))
            outageStates << line.value(u"outage").toObject().value(u"state").toString();
        else
            lines << line;
    }
    const QStringList expectedStates =
        comesBack ? QStringList{"began", "ended"} : QStringList{"began"};
    QCOMPARE(outageStates, expectedStates);
    QVERIFY2(lines.size() <= 9, cli.out.constData()); // eight repetitions at most, the summary
    const QJsonObject summary = lines.last().value(u"summary").toObject();
    QCOMPARE(summary.value(u"transactions").toInt(), 8);
    QCOMPARE(summary.value(u"outages").toInt(), 1);
    const QList<QByteArray> err = cli.err.trimmed().split('\n');
    QVERIFY2(err.size() == (comesBack ? 2 : 1), cli.err.constData());
    QVERIFY(err[0].contains("OFFLINE"));
    if (comesBack) {
        QVERIFY(err[1].contains("back online"));
        QCOMPARE(lines[lines.size() - 2].value(u"cause").toString(), QStringLiteral("ok"));
        QCOMPARE(lines[lines.size() - 2].value(u"repetition").toInt(), 8);
    } else {
        // Six repetitions or fewer were left, each after its wait: 0.1 + 0.2 + 0.4 + 0.8 s
        // at least for the first four, where a spinning run would end at once.
        QVERIFY2(summary.value(u"offline_repetitions").toInt() >= 4, cli.out.constData());
        QVERIFY2(lasted >= 1'500, qPrintable(QString::number(lasted)));
    }
}

// Ctrl+C and SIGTERM alike end the run within a response delay, even in the middle of a long
// wait for a reply, with the summary; the status says which signal. --count 0 runs until then,
// each line naming its repetition.
void TestCliLine::signalEndsTheRunWithItsSummary_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("slave");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGINT, count 0")
        << SIGINT << QStringList{} << QStringList{"--count", "0"} << 130;
    QTest::newRow("SIGTERM, count 0")
        << SIGTERM << QStringList{} << QStringList{"--count", "0"} << 143;
    QTest::newRow("SIGTERM in a wait of 20 s")
        << SIGTERM << QStringList{"--silent"}
        << QStringList{"--count", "3", "--response-delay", "2000", "--late-window", "0"} << 143;
}

void TestCliLine::signalEndsTheRunWithItsSummary() {
    QFETCH(int, signal);
    QFETCH(QStringList, slave);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start(slave));
    const bool silent = !slave.isEmpty();
    RunningCli cli(QStringList{"--port", peer.LinkPath()} + arguments + QStringList{"read", "0"});
    if (silent)
        QThread::msleep(1'000); // well inside the first wait
    else
        QVERIFY2(cli.WaitForLines(3), cli.out.constData());
    QElapsedTimer ending;
    ending.start();
    cli.Signal(signal);
    QCOMPARE(cli.Finish(10'000), status);
    QVERIFY2(ending.elapsed() < 2'000, qPrintable(QString::number(ending.elapsed())));
    QVERIFY2(cli.out.contains("summary: ") && cli.out.contains(", interrupted\n"),
             cli.out.constData());
    if (!silent) {
        const QList<QByteArray> lines = cli.out.split('\n');
        for (int k = 0; k < 3; ++k)
            QVERIFY2(lines[k].contains(QStringLiteral("  read #%1  ").arg(k + 1).toUtf8()),
                     lines[k].constData());
    }
}

// Started with SIGINT ignored (nohup, a background job of a shell without job control): a
// Ctrl+C meant for the shell passes the program by; SIGTERM still ends it.
void TestCliLine::ignoredSigintStaysIgnored() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start());
    RunningCli cli(
        {"--port", peer.LinkPath(), "--count", "100000", "--interval", "10", "read", "0"}, true);
    QVERIFY2(cli.WaitForLines(2), cli.out.constData());
    cli.Signal(SIGINT);
    const qsizetype before = cli.out.count('\n');
    QVERIFY2(cli.WaitForLines(before + 3), cli.out.constData());
    QVERIFY(cli.Running());
    cli.Signal(SIGTERM);
    QCOMPARE(cli.Finish(10'000), 143);
    QVERIFY(cli.out.contains("summary: "));
}

// Standard output on a full disk: the program says so and ends with status 4, not 0.
void TestCliLine::outputThatCannotBeWritten_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("json, one read") << QStringList{"--json", "read", "0"};
    QTest::newRow("text, a run of reads") << QStringList{"--count", "50", "read", "0"};
    QTest::newRow("help") << QStringList{"--help"};
}

void TestCliLine::outputThatCannotBeWritten() {
    QFETCH(QStringList, arguments);
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start());
    QProcess cli;
    cli.setStandardOutputFile(QStringLiteral("/dev/full"));
    cli.start(QStringLiteral(CLI_PROGRAM), QStringList{"--port", peer.LinkPath()} + arguments);
    QVERIFY(cli.waitForFinished(20'000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 4);
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(err.contains("standard output cannot be written"), err.constData());
    QCOMPARE(err.count('\n'), 1);
}

// A peer floods the line without a pause: every attempt is a line of its own, but the bytes
// between the transactions are one burst, one line with its whole count, not one per
// transaction; and Ctrl+C ends the run at once.
void TestCliLine::floodIsOneLinePerBurst() {
    FloodingPeer flood;
    RunningCli cli(
        {"--json", "--port", flood.Path(), "--retries", "0", "--count", "100000", "read", "0"});
    QVERIFY2(cli.WaitForLines(1'000, 20'000), cli.err.constData());
    // Every reply comes at once and the loop seldom turns: Ctrl+C is heard all the same.
    QElapsedTimer ending;
    ending.start();
    cli.Signal(SIGINT);
    QCOMPARE(cli.Finish(20'000), 130);
    QVERIFY2(ending.elapsed() < 2'000, qPrintable(QString::number(ending.elapsed())));
    const QString fault =
        CheckJson(cli.out, QStringLiteral("unsolicited"), QStringLiteral("summary"));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    const QList<QJsonObject> lines = JsonLines(cli.out);
    qint64 bursts = 0;
    qint64 attempts = 0;
    for (const QJsonObject &line : lines) {
        if (line.value(u"cause").toString() == u"unsolicited")
            ++bursts;
        else if (line.contains(u"attempt"))
            ++attempts;
    }
    QVERIFY2(attempts >= 990, qPrintable(QString::number(attempts)));
    QVERIFY2(bursts <= 3, qPrintable(QStringLiteral("%1 bursts for %2 attempts, %3 bytes sent")
                                         .arg(bursts)
                                         .arg(attempts)
                                         .arg(flood.Sent())));
}

void TestCliLine::waitIsAtLeastTheStatedTime_data() {
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("count");
    QTest::newRow("--timeout 100") << 100 << 8;
    QTest::newRow("--timeout 1000") << 1000 << 2;
    QTest::newRow("--timeout 37") << 37 << 8;
}

// A silent slave: each attempt waits in vain, and says how long it waited, from the request
// handed over to the judge. Never less than stated, whatever the phase of the timer that
// wakes the loop.
void TestCliLine::waitIsAtLeastTheStatedTime() {
    QFETCH(int, timeoutMs);
    QFETCH(int, count);
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start({QStringLiteral("--silent")}));
    const Run run = RunCli(
        {QStringLiteral("--json"), QStringLiteral("--port"), peer.LinkPath(),
         QStringLiteral("--timeout"), QString::number(timeoutMs), QStringLiteral("--retries"),
         QStringLiteral("0"), QStringLiteral("--late-window"), QStringLiteral("0"),
         QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"),
         QString::number(count), QStringLiteral("read"), QStringLiteral("0")},
        60'000);
    QCOMPARE(run.status, 1);
    const QList<QJsonObject> lines = JsonLines(run.out);
    QCOMPARE(lines.size(), count + 1);
    static const QRegularExpression waited(QStringLiteral(R"(no byte within ([0-9.]+) ms)"));
    for (qsizetype k = 0; k < count; ++k) {
        QCOMPARE(lines[k].value(u"cause").toString(), QStringLiteral("no-reply"));
        const QString detail = lines[k].value(u"detail").toString();
        const QRegularExpressionMatch match = waited.match(detail);
        QVERIFY2(match.hasMatch(), qPrintable(detail));
        QVERIFY2(match.captured(1).toDouble() >= timeoutMs, qPrintable(detail));
    }
}

// The program is stopped (SIGSTOP) as its request reaches the slave, and continued long after
// the slave's reply, which came 150 ms after the request, after the wait of 100 ms. When it
// runs again the reply's bytes and the timer's expirations wait together, and the loop may take
// the bytes first: the reply is late all the same, by the time stamps, never accepted. The
// tester knows it was stalled: the reply time is only an upper bound, left out of the figures.
void TestCliLine::replyAfterTheDeadlineIsLateHoweverLateTheLoop() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")),
                        home_.filePath(QStringLiteral("stalled.log")));
    QVERIFY(peer.Start({QStringLiteral("--delay-ms"), QStringLiteral("150")}));
    constexpr int Runs = 4;
    for (int k = 0; k < Runs; ++k) {
        const qsizetype requestsBefore = peer.Log().count(QStringLiteral(" rx "));
        RunningCli cli({QStringLiteral("--json"), QStringLiteral("--port"), peer.LinkPath(),
                        QStringLiteral("--timeout"), QStringLiteral("100"),
                        QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("read"),
                        QStringLiteral("0")});
        const QDeadlineTimer bound(15'000);
        while (peer.Log().count(QStringLiteral(" rx ")) == requestsBefore && !bound.hasExpired())
            QThread::usleep(500);
        QVERIFY(!bound.hasExpired());
        cli.Signal(SIGSTOP);
        QThread::msleep(400);
        cli.Signal(SIGCONT);
        QCOMPARE(cli.Finish(15'000), 1);
        const QList<QJsonObject> lines = JsonLines(cli.out);
        QVERIFY2(lines.size() == 2, cli.out.constData());
        QVERIFY2(lines[0].value(u"cause").toString() == u"late-reply", cli.out.constData());
        QVERIFY2(!lines[0].contains(u"value"), cli.out.constData());
        const QJsonObject summary = lines[1].value(u"summary").toObject();
        QVERIFY2(summary.value(u"bounded_reply_times").toInt() == 1, cli.out.constData());
        QVERIFY2(summary.value(u"reply_ms").isNull(), cli.out.constData());
    }
}

// Ctrl+C while an attempt waits for a silent slave: the attempt is stopped, not failed; the
// summary counts it apart, and the run's accepted share is what the drive earned.
void TestCliLine::stopIsNoFailure() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")),
                        home_.filePath(QStringLiteral("stopped.log")));
    QVERIFY(peer.Start({QStringLiteral("--delay-pattern"), QStringLiteral("1,1,silent")}));
    RunningCli cli({QStringLiteral("--json"), QStringLiteral("--port"), peer.LinkPath(),
                    QStringLiteral("--timeout"), QStringLiteral("5000"),
                    QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("--interval"),
                    QStringLiteral("0"), QStringLiteral("--count"), QStringLiteral("3"),
                    QStringLiteral("read"), QStringLiteral("0")});
    QVERIFY(cli.WaitForLines(2));
    const QDeadlineTimer bound(15'000);
    while (peer.Log().count(QStringLiteral(" rx ")) < 3 && !bound.hasExpired())
        QThread::msleep(5);
    QVERIFY(!bound.hasExpired());
    QThread::msleep(100);
    cli.Signal(SIGINT);
    QCOMPARE(cli.Finish(15'000), 130);
    const QList<QJsonObject> lines = JsonLines(cli.out);
    QVERIFY2(lines.size() == 4, cli.out.constData());
    QCOMPARE(lines[2].value(u"cause").toString(), QStringLiteral("stopped"));
    QVERIFY2(lines[2].value(u"detail").toString().contains(u"stopped by the user"),
             cli.out.constData());
    const QJsonObject summary = lines[3].value(u"summary").toObject();
    QCOMPARE(summary.value(u"attempts").toInt(), 2);
    QCOMPARE(summary.value(u"accepted_percent").toDouble(), 100.0);
    QCOMPARE(summary.value(u"failures").toObject(), QJsonObject());
    QCOMPARE(summary.value(u"not_counted").toObject().value(u"stopped").toInt(), 1);
    QCOMPARE(summary.value(u"failed_transactions").toInt(), 0);
    QCOMPARE(summary.value(u"stopped_transactions").toInt(), 1);
    const QString fault = CheckJson(cli.out, QStringLiteral("stopped"), QStringLiteral("summary"));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

QTEST_GUILESS_MAIN(TestCliLine)
#include "test_cli_line.moc"
