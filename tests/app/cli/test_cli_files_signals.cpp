// The real modbus-rtu-cli where files and signals end or break a run: a settings file that is
// no file to read, a port that will not open told alike by read and listen, output to a full
// disk or a reader that went away, SIGTERM and SIGHUP, the capture whole up to its last frame
// whatever ended the run, and the evidence folder (asked for and not written, the wait that
// ran, the port that was used). Peers: the simulated slave and its player on pseudo-terminals.
// A private settings folder for every run.

#include "pty_pair.h"
#include "simulated_slave.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Bound = 15'000; // ms: no run here takes a fraction of it

struct Run {
    int status = -1; // -1: did not end by itself within the bound
    QByteArray out;
    QByteArray err;
};

QProcessEnvironment EnvironmentIn(const QString &configHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("HOME"), configHome);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

Run Finish(QProcess &cli, int boundMs = Bound) {
    if (!cli.waitForFinished(boundMs)) {
        cli.kill();
        cli.waitForFinished();
        return {-1, cli.readAllStandardOutput(), cli.readAllStandardError()};
    }
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
            cli.readAllStandardOutput(), cli.readAllStandardError()};
}

Run RunCliIn(const QString &configHome, const QStringList &arguments, int boundMs = Bound) {
    QProcess cli;
    cli.setProcessEnvironment(EnvironmentIn(configHome));
    cli.start(QStringLiteral(CLI_PROGRAM), arguments);
    return Finish(cli, boundMs);
}

QList<QJsonObject> JsonLines(const QByteArray &out) {
    QList<QJsonObject> lines;
    for (const QByteArray &line : out.trimmed().split('\n'))
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString SettingsIn(const QString &configHome) {
    return configHome + QStringLiteral("/QUILLONEX/TARNOVY/SETTINGS.ini");
}

// Whole packets of a pcap capture after its 24-byte header; -1 when the file is cut inside
// one or has no header.
int WholePackets(const QByteArray &pcap) {
    if (pcap.size() < 24)
        return -1;
    int packets = 0;
    qsizetype at = 24;
    while (at < pcap.size()) {
        if (pcap.size() - at < 16)
            return -1;
        const auto *length = reinterpret_cast<const unsigned char *>(pcap.constData() + at + 8);
        const qsizetype caught = length[0] | length[1] << 8 | length[2] << 16 | length[3] << 24;
        if (pcap.size() - at - 16 < caught)
            return -1;
        at += 16 + caught;
        ++packets;
    }
    return packets;
}

// The program under way, its standard output read as lines come.
class RunningCli {
public:
    RunningCli(const QString &configHome, const QStringList &arguments) {
        cli_.setProcessEnvironment(EnvironmentIn(configHome));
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

    bool WaitForLines(qsizetype lines) {
        const QDeadlineTimer bound(Bound);
        while (out.count('\n') < lines && !bound.hasExpired() &&
               cli_.state() == QProcess::Running) {
            cli_.waitForReadyRead(50);
            out += cli_.readAllStandardOutput();
        }
        return out.count('\n') >= lines;
    }
    void Signal(int number) { ::kill(static_cast<pid_t>(cli_.processId()), number); }
    Run End() {
        Run run = Finish(cli_);
        run.out.prepend(out);
        return run;
    }

    QByteArray out;

private:
    QProcess cli_;
};

// The simulated slave's player: a polled conversation on a pty of its own, which it prints.
class Player {
public:
    explicit Player(int transactions) {
        player_.start(QStringLiteral(SLAVE_SIM),
                      {"--play", "--baud", "19200", "--transactions", QString::number(transactions),
                       "--start-delay-ms", "300", "--linger-ms", "300"});
        if (player_.waitForStarted() && player_.waitForReadyRead(Bound))
            path_ = QString::fromLatin1(player_.readLine().trimmed());
    }
    ~Player() {
        player_.kill();
        player_.waitForFinished();
    }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;
    QString Path() const { return path_; }

private:
    QProcess player_;
    QString path_;
};

} // namespace

class TestCliFilesSignals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void portThatWillNotOpenIsToldAlike_data();
    void portThatWillNotOpenIsToldAlike();
    void listenOutputThatCannotBeWritten_data();
    void listenOutputThatCannotBeWritten();
    void signalEndsWithItsSummary_data();
    void signalEndsWithItsSummary();
    void captureWholeWhateverEndsTheRun_data();
    void captureWholeWhateverEndsTheRun();
    void readerGoneKeepsTheEvidence();
    void evidence_data();
    void evidence();
    void exceptionNamedOnce();

private:
    QTemporaryDir home_;
};

void TestCliFilesSignals::initTestCase() {
    QVERIFY(home_.isValid());
}

// Every cause a port has for not opening, met by read, listen and listen --find-settings: each
// ends with status 3, within the bound (a pipe or /dev/zero as the settings file hung or
// aborted the program), and all three say the same: the warning, the port, the cause and what
// to do. No [PORTS] advice where no entry of it named the device.
void TestCliFilesSignals::portThatWillNotOpenIsToldAlike_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("settings file: a folder") << "folder"
                                             << "it is a folder";
    QTest::newRow("settings file: a link to itself") << "loop"
                                                     << "symbolic links";
    QTest::newRow("settings file: a named pipe") << "fifo"
                                                 << "no regular file";
    QTest::newRow("settings file: a link to /dev/zero") << "zero"
                                                        << "no regular file";
    QTest::newRow("settings file: 100 MB on one line") << "huge"
                                                       << "more than a settings file";
    QTest::newRow("/dev/null, given by its path") << "null"
                                                  << "Give the path of a serial port";
    QTest::newRow("/dev/null, COM2 in [PORTS]") << "null in [PORTS]"
                                                << "Correct the entry in [PORTS]";
    QTest::newRow("held by another program") << "busy"
                                             << "in use";
}

void TestCliFilesSignals::portThatWillNotOpenIsToldAlike() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("config"));
    const QString ini = SettingsIn(config);
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    SimulatedSlave peer(folder.filePath(QStringLiteral("com2")));
    QVERIFY(peer.Start());
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[PORTS]\nCOM2=" +
               (kind == u"null in [PORTS]" ? QByteArray("/dev/null")
                                           : QFile::encodeName(peer.LinkPath())) +
               "\n");
    file.close();
    QString port = QStringLiteral("COM2");
    std::unique_ptr<RunningCli> holder;
    if (kind == u"folder") {
        QVERIFY(QFile::remove(ini) && QDir().mkpath(ini));
    } else if (kind == u"loop") {
        QVERIFY(QFile::remove(ini) && QFile::link(ini, ini));
    } else if (kind == u"fifo") {
        QVERIFY(QFile::remove(ini));
        QCOMPARE(mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
    } else if (kind == u"zero") {
        QVERIFY(QFile::remove(ini) && QFile::link(QStringLiteral("/dev/zero"), ini));
    } else if (kind == u"huge") {
        QVERIFY(file.open(QIODevice::Append) && file.write("x") == 1 && file.resize(100'000'000));
        file.close();
    } else if (kind == u"null") {
        port = QStringLiteral("/dev/null");
    } else if (kind == u"busy") {
        port = peer.LinkPath();
        holder = std::make_unique<RunningCli>(
            config, QStringList{"--port", port, "--count", "0", "--interval", "50", "read", "0"});
        QVERIFY(holder->WaitForLines(1));
    }

    QStringList causes;
    for (const QStringList &command :
         {QStringList{"read", "0"}, QStringList{"listen", "--duration", "1"},
          QStringList{"listen", "--find-settings", "--try-ms", "100"}}) {
        const Run run = RunCliIn(config, QStringList{"--port", port} + command);
        const QString err = QString::fromLocal8Bit(run.err);
        QVERIFY2(run.status == 3, qPrintable(command.join(u' ') + QStringLiteral(": ") +
                                             QString::number(run.status) + u' ' + err));
        QVERIFY2(run.out.isEmpty(), run.out.constData());
        QVERIFY2(err.contains(u"Unable to open the selected Communication port!") &&
                     err.contains(says),
                 qPrintable(command.join(u' ') + QStringLiteral(": ") + err));
        QVERIFY2(kind != u"null" || !err.contains(u"[PORTS]"), qPrintable(err));
        causes << err;
    }
    QCOMPARE(causes[1], causes[0]);
    QCOMPARE(causes[2], causes[0]);
    if (holder)
        holder->Signal(SIGTERM);
}

// listen checks every write as the other commands do: standard output or the capture on a full
// disk ends it with status 4, said once.
void TestCliFilesSignals::listenOutputThatCannotBeWritten_data() {
    QTest::addColumn<bool>("captureFull"); // else standard output
    QTest::addColumn<QString>("says");
    QTest::newRow("standard output") << false << "standard output cannot be written";
    QTest::newRow("--pcap /dev/full") << true << "--pcap /dev/full cannot be written";
}

void TestCliFilesSignals::listenOutputThatCannotBeWritten() {
    QFETCH(bool, captureFull);
    QFETCH(QString, says);
    PtyPair line;
    QVERIFY(line.IsOpen());
    QProcess cli;
    cli.setProcessEnvironment(EnvironmentIn(home_.path()));
    QStringList arguments{"--port", line.SlavePath(), "listen", "--duration", "1"};
    if (captureFull)
        arguments << "--pcap"
                  << "/dev/full";
    else
        cli.setStandardOutputFile(QStringLiteral("/dev/full"));
    cli.start(QStringLiteral(CLI_PROGRAM), arguments);
    const Run run = Finish(cli);
    const QString err = QString::fromLocal8Bit(run.err);
    QVERIFY2(run.status == 4, qPrintable(QString::number(run.status) + u' ' + err));
    QVERIFY2(err.contains(says), qPrintable(err));
    QCOMPARE(err.count(u'\n'), 1);
}

// SIGTERM and SIGHUP (a terminal closed, an ssh session gone) end an endless run and listen as
// Ctrl+C does: the summary or the census, and 128 plus the signal, as the help says.
void TestCliFilesSignals::signalEndsWithItsSummary_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::newRow("listen, SIGTERM") << "listen" << SIGTERM << 143;
    QTest::newRow("listen, SIGHUP") << "listen" << SIGHUP << 129;
    QTest::newRow("listen, SIGINT") << "listen" << SIGINT << 130;
    QTest::newRow("--find-settings, SIGTERM") << "find" << SIGTERM << 143;
    QTest::newRow("--count 0, SIGHUP") << "read" << SIGHUP << 129;
}

void TestCliFilesSignals::signalEndsWithItsSummary() {
    QFETCH(QString, command);
    QFETCH(int, signal);
    QFETCH(int, status);
    std::unique_ptr<Player> player;
    std::unique_ptr<SimulatedSlave> slave;
    QStringList arguments{"--json"};
    QString final = QStringLiteral("summary");
    if (command == u"read") {
        slave = std::make_unique<SimulatedSlave>(home_.filePath(QStringLiteral("com1")));
        QVERIFY(slave->Start());
        arguments << "--port" << slave->LinkPath() << "--count"
                  << "0"
                  << "read"
                  << "0";
    } else {
        player = std::make_unique<Player>(5'000);
        QVERIFY(!player->Path().isEmpty());
        arguments << "--port" << player->Path() << "listen";
        if (command == u"find") {
            arguments << "--find-settings"
                      << "--try-ms"
                      << "300";
            final = QStringLiteral("settings");
        } else {
            final = QStringLiteral("census");
        }
    }
    RunningCli cli(home_.path(), arguments);
    QVERIFY2(cli.WaitForLines(2), cli.out.constData());
    cli.Signal(signal);
    const Run run = cli.End();
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + u' ' + run.err));
    const QList<QJsonObject> lines = JsonLines(run.out);
    QVERIFY2(!lines.isEmpty() && lines.last().contains(final), run.out.constData());
    if (final != u"settings")
        QVERIFY2(lines.last().value(final).toObject().value(u"interrupted").toBool() ||
                     run.out.contains("\"interrupted\":true"),
                 run.out.constData());
}

// The capture holds every frame decided up to the end, whole, however the run ended: a signal
// that ends it with its census, a kill that ends it at once, a reader of its standard output
// that went away.
void TestCliFilesSignals::captureWholeWhateverEndsTheRun_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGHUP") << "SIGHUP" << 129;
    QTest::newRow("SIGKILL") << "SIGKILL" << -1;
    QTest::newRow("listen | head -1") << "head" << 4;
}

void TestCliFilesSignals::captureWholeWhateverEndsTheRun() {
    QFETCH(QString, end);
    QFETCH(int, status);
    Player player(5'000);
    QVERIFY(!player.Path().isEmpty());
    QTemporaryDir folder;
    const QString pcap = folder.filePath(QStringLiteral("bus.pcap"));
    const QStringList arguments{"--port", player.Path(), "--baud", "19200",
                                "listen", "--pcap",      pcap};
    qsizetype printed = 0;
    Run run;
    if (end == u"head") {
        QProcess cli;
        QProcess head;
        cli.setProcessEnvironment(EnvironmentIn(home_.path()));
        cli.setStandardOutputProcess(&head);
        head.start(QStringLiteral("head"), {QStringLiteral("-1")});
        cli.start(QStringLiteral(CLI_PROGRAM), arguments);
        QVERIFY(head.waitForFinished(Bound));
        printed = head.readAllStandardOutput().count('\n');
        QCOMPARE(printed, 1);
        run = Finish(cli);
    } else {
        RunningCli cli(home_.path(), arguments);
        QVERIFY2(cli.WaitForLines(20), cli.out.constData());
        cli.Signal(end == u"SIGHUP" ? SIGHUP : SIGKILL);
        run = cli.End();
        printed = run.out.count('\n');
    }
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + u' ' + run.err));
    const QByteArray capture = ReadAll(pcap);
    const int packets = WholePackets(capture);
    QVERIFY2(packets >= 1, qPrintable(QStringLiteral("%1 bytes, %2 packets after %3 lines")
                                          .arg(capture.size())
                                          .arg(packets)
                                          .arg(printed)));
    if (end == u"SIGHUP") // every frame line printed is in the capture (noise is not)
        QVERIFY2(packets >= JsonLines(run.out).size() / 2, qPrintable(QString::number(packets)));
}

// A reader that takes the first line and goes: the run ends with status 4 as the README says,
// and the evidence it was asked for is written all the same.
void TestCliFilesSignals::readerGoneKeepsTheEvidence() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start());
    QTemporaryDir folder;
    const QString evidence = folder.filePath(QStringLiteral("evidence"));
    QProcess cli;
    QProcess head;
    cli.setProcessEnvironment(EnvironmentIn(home_.path()));
    cli.setStandardOutputProcess(&head);
    head.start(QStringLiteral("head"), {QStringLiteral("-1")});
    cli.start(QStringLiteral(CLI_PROGRAM), {"--json", "--port", peer.LinkPath(), "--count", "50",
                                            "--evidence", evidence, "read", "0"});
    QVERIFY(head.waitForFinished(Bound));
    const Run run = Finish(cli, 30'000);
    QVERIFY2(run.status == 4, qPrintable(QString::number(run.status) + u' ' + run.err));
    QVERIFY2(run.err.contains("standard output cannot be written"), run.err.constData());
    QVERIFY(ReadAll(QDir(evidence).filePath(QStringLiteral("summary.txt"))).contains("Records: "));
}

// The evidence folder: refused without a name, a failure when it cannot be written, the wait
// that ran under --timeout with what that wait caught, and the port used, named in the summary
// and every row, on one line whatever its name holds.
void TestCliFilesSignals::evidence_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("--evidence \"\"") << "empty" << 2;
    QTest::newRow("into a folder that cannot be made") << "unwritable" << 4;
    QTest::newRow("--timeout 250") << "timeout" << 0;
    QTest::newRow("the port by its path, a line break in it") << "path" << 0;
}

void TestCliFilesSignals::evidence() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("delays.txt"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Two of four replies within 100 ms, all four within 250 ms.
    file.write("delay-ms 20\ndelay-ms 150\ndelay-ms 30\ndelay-ms 180\n");
    file.close();
    SimulatedSlave peer(folder.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start({QStringLiteral("--script"), script}));
    QString port = peer.LinkPath();
    if (kind == u"path") {
        port = folder.filePath(QStringLiteral("line\nbreak"));
        QVERIFY(QFile::link(peer.LinkPath(), port));
    }
    QString evidence = folder.filePath(QStringLiteral("evidence"));
    if (kind == u"empty")
        evidence.clear();
    else if (kind == u"unwritable")
        evidence = script + QStringLiteral("/evidence"); // below a file
    QStringList arguments{"--port",        port, "--retries",  "0",     "--count", "4",
                          "--late-window", "0",  "--evidence", evidence};
    if (kind == u"timeout")
        arguments << "--timeout"
                  << "250";
    else
        arguments << "--timeout"
                  << "1000";
    const Run run = RunCliIn(home_.path(), arguments + QStringList{"read", "0"}, 30'000);
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + u' ' + run.err));
    if (kind == u"empty") {
        QVERIFY2(run.err.contains("--evidence: a folder is needed"), run.err.constData());
        return;
    }
    if (kind == u"unwritable") {
        QVERIFY2(run.err.contains("evidence not written"), run.err.constData());
        return;
    }
    const QString summary = QString::fromUtf8(ReadAll(QDir(evidence).filePath("summary.txt")));
    const QString csv = QString::fromUtf8(ReadAll(QDir(evidence).filePath("traffic.csv")));
    if (kind == u"timeout") {
        QVERIFY2(summary.contains(u"Wait for a reply: 250.0 ms") &&
                     summary.contains(u"Replies caught within a wait of 250.0 ms: 100.0 %") &&
                     !summary.contains(u"Response Delay: 10 ms"),
                 qPrintable(summary));
        return;
    }
    QString shown = port;
    shown.replace(u'\n', QStringLiteral("\\x0a"));
    QVERIFY2(summary.contains(QStringLiteral("\nPort: %1\n").arg(shown)), qPrintable(summary));
    const QStringList rows = csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 1 + 4);
    for (const QString &row : rows.mid(1))
        QVERIFY2(row.contains(QStringLiteral(",\"%1\",").arg(port)) && !row.contains(u",COM1,"),
                 qPrintable(row));
}

// An exception's line names it once: "exception 02 Illegal Data Address".
void TestCliFilesSignals::exceptionNamedOnce() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("com1")));
    QVERIFY(peer.Start({QStringLiteral("--illegal"), QStringLiteral("5")}));
    const Run run = RunCliIn(home_.path(), {"--port", peer.LinkPath(), "write", "5", "1"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("  exception 02 Illegal Data Address") &&
                 !run.out.contains("exception: exception"),
             run.out.constData());
}

QTEST_GUILESS_MAIN(TestCliFilesSignals)
#include "test_cli_files_signals.moc"
