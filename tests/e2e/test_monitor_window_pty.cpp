// The Monitor window end to end: the real tester window offscreen, its Com1 mapped to the pty
// the simulated slave's player plays a polled conversation onto. Start listens (and the test
// commands wait), the frames appear paired with their causes, the census counts what the player
// logged, and Stop gives the port back: no descriptor of ours holds the device any more.

#include "tester_on_line.h"

#include "app/monitor/monitor_model.h"
#include "app/monitor/monitor_window.h"

#include "platform/store/registry_store.h"
#include "pty_pair.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <sys/stat.h>

namespace {

// Blank lines are skipped, so the newline that ends a log adds no entry. A line that is not a JSON
// object becomes an empty QJsonObject, which callers must filter by key, as the "seq" check below
// does.
std::vector<QJsonObject> JsonLines(const QByteArray &text) {
    std::vector<QJsonObject> lines;
    for (const QByteArray &line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

// A file that cannot be opened reads as empty, so a test can poll for a log that does not exist
// yet without treating that as an error.
QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How many of this process's descriptors are open on the device.
int DescriptorsOn(const QString &device) {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed because the link to a terminal leads to a character device, which
    // QDir leaves out of a listing otherwise. The match is on the link's target as text, so the
    // device has to be given by the path the kernel shows for it, not through a link of its own.
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)) == device)
            ++count;
    return count;
}

// The order is fixed, since callers compare the whole list at once. OkBtn is left out because it
// stays enabled while the monitor listens; the test checks it apart.
QList<bool> SendingButtonsEnabled(TSerialsetup &w) {
    return {Control<QPushButton>(w, "TestCom")->isEnabled(),
            Control<QPushButton>(w, "testCom2")->isEnabled(),
            Control<QPushButton>(w, "testcom4")->isEnabled(),
            Control<QPushButton>(w, "TestCom3")->isEnabled(),
            Control<QPushButton>(w, "Automatic")->isEnabled()};
}

} // namespace

class TestMonitorWindowPty : public QObject {
    Q_OBJECT
private slots:
    void listensPairsCountsAndLetsGo();
    void unreadableSettingsKeepTheMonitorClosed_data();
    void unreadableSettingsKeepTheMonitorClosed();
};

// The player's log is the reference: the test lets the conversation run to its end, stops the
// monitor, and only then compares census, table and export with what was logged. Stopping first
// keeps the counts from changing during the comparison.
void TestMonitorWindowPty::listensPairsCountsAndLetsGo() {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("played.jsonl"));
    QProcess player;
    player.start(QStringLiteral(SLAVE_SIM),
                 {QStringLiteral("--play"), QStringLiteral("--baud"), QStringLiteral("9600"),
                  QStringLiteral("--burst"), QStringLiteral("32"), QStringLiteral("--transactions"),
                  QStringLiteral("30"), QStringLiteral("--start-delay-ms"), QStringLiteral("500"),
                  QStringLiteral("--linger-ms"), QStringLiteral("1500"), QStringLiteral("--log"),
                  log});
    // The player prints the path of its pty as its first line, so nothing can be mapped to Com1
    // before that line has arrived. The start delay asked for above leaves time to open the window
    // and press Start before the first frame.
    QVERIFY(player.waitForStarted() && player.waitForReadyRead(10'000));
    const QString device = QString::fromLatin1(player.readLine().trimmed());

    TesterOnLine tester(device);
    QVERIFY(tester.Show(std::chrono::milliseconds(20)));
    TSerialsetup &w = *tester.window;
    QCOMPARE(SendingButtonsEnabled(w), (QList<bool>{true, true, true, true, true}));
    Control<QPushButton>(w, "Monitor")->click();
    MonitorWindow *monitor = w.MonitorView();
    QVERIFY(monitor && monitor->isVisible());
    monitor->MonitorStart->click();
    QVERIFY2(monitor->Listening(), qPrintable(monitor->MonitorStatus->text()));
    QCOMPARE(SendingButtonsEnabled(w), (QList<bool>{false, false, false, false, false}));
    QVERIFY(Control<QPushButton>(w, "OkBtn")->isEnabled());
    // This proves that the path matches a descriptor while the port is open. Without it, the zero
    // expected after Stop would also come from a path that never matches.
    QVERIFY(DescriptorsOn(device) >= 1);

    // The log is polled through the event loop, so the monitor goes on receiving meanwhile. The
    // further 400 ms let it take in the last frames, and stay below the 1500 ms the player is
    // asked to linger.
    QVERIFY(QTest::qWaitFor([&] { return ReadAll(log).contains("\"event\":\"played\""); }, 60'000));
    QTest::qWait(400);
    monitor->MonitorStop->click();
    QVERIFY(!monitor->Listening());
    QCOMPARE(DescriptorsOn(device), 0);
    QCOMPARE(SendingButtonsEnabled(w), (QList<bool>{true, true, true, true, true}));
    // The exit code means something only once the process has ended, so its end is awaited first.
    QVERIFY(QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, 20'000));
    QCOMPARE(player.exitCode(), 0); // it fails on any byte received

    // What the player logged against what the window shows.
    std::map<int, int> requests; // per slave
    int exceptions = 0;
    int noReplies = 0;
    for (const QJsonObject &line : JsonLines(ReadAll(log))) {
        // Only request lines count: a fault is noted per request, and the table below is counted
        // on request rows too. Lines without "seq", such as the "played" event, are not part of
        // the conversation.
        if (!line.contains(QStringLiteral("seq")) ||
            line[QStringLiteral("role")].toString() != u"request")
            continue;
        ++requests[line[QStringLiteral("slave")].toInt()];
        const QString fault = line[QStringLiteral("fault")].toString();
        exceptions += fault == u"exception" ? 1 : 0;
        noReplies += fault == u"no-reply" ? 1 : 0;
    }
    QVERIFY(!requests.empty());
    // Both faults must have occurred, or the comparisons of the table further down could pass as 0
    // against 0.
    QVERIFY(exceptions > 0 && noReplies > 0);
    const BusCensus *census = monitor->Census();
    QVERIFY(census);
    for (const auto &[slave, count] : requests) {
        // The presence of the slave is checked before at(), which throws on a missing key; this
        // way the failure names the slave instead.
        QVERIFY2(census->Slaves().count(static_cast<std::uint8_t>(slave)),
                 qPrintable(QString::number(slave)));
        QCOMPARE(static_cast<int>(census->Slaves().at(static_cast<std::uint8_t>(slave)).requests),
                 count);
    }
    QCOMPARE(monitor->MonitorCensus->rowCount(), static_cast<int>(census->Slaves().size()));

    // The table: requests paired with their replies, the causes named.
    const MonitorModel *model = monitor->Model();
    int paired = 0;
    int exceptionRows = 0;
    int noReplyRows = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const MonitorRecord &record = model->RecordAt(row);
        const QString cause = model->data(model->index(row, MonitorModel::Cause)).toString();
        // Replies are left out so that a cause shown on both frames of an exchange would not count
        // twice against the one logged request.
        if (record.role == FrameRole::Request) {
            paired += record.pairedWith ? 1 : 0;
            exceptionRows += cause == u"exception" ? 1 : 0;
            noReplyRows += cause == u"no-reply" ? 1 : 0;
        }
    }
    QVERIFY(paired > 0);
    QCOMPARE(exceptionRows, exceptions);
    QCOMPARE(noReplyRows, noReplies);

    // Export: a header and one line per row.
    const QString csv = dir.filePath(QStringLiteral("frames.csv"));
    QVERIFY(monitor->ExportCsv(csv));
    // Trimming drops the final newline, which would otherwise split off an empty last piece: 60
    // rows give 61 lines with the header, not 62.
    const QList<QByteArray> lines = ReadAll(csv).trimmed().split('\n');
    QCOMPARE(lines.size(), model->rowCount() + 1);
    QVERIFY(lines.front().startsWith("Time (ms),Direction,Slave,Function,Fields,Hex,Cause"));

    monitor->MonitorClear->click();
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(monitor->MonitorCensus->rowCount(), 0);
}

// "kind" picks what is put in the place of the settings file, "why" is the part of the status text
// that must name it. For the loop that is the system's own message for ELOOP.
void TestMonitorWindowPty::unreadableSettingsKeepTheMonitorClosed_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("a folder") << "folder"
                              << "it is a folder";
    QTest::newRow("a link to itself") << "loop"
                                      << "Too many levels of symbolic links";
    QTest::newRow("a named pipe") << "fifo"
                                  << "no regular file";
}

// Com1 is looked up in a settings file that cannot be read when Start is pressed: the monitor
// stays closed and says why, and the program goes on (the tester still sends on Com1's entry
// once the file is readable again).
void TestMonitorWindowPty::unreadableSettingsKeepTheMonitorClosed() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    // The pty is declared before the tester so that it outlives it: the tester's port is gone
    // before the device is.
    PtyPair pty;
    QVERIFY(pty.IsOpen());
    TesterOnLine tester(pty.SlavePath());
    QVERIFY(tester.Show(std::chrono::milliseconds(20)));
    TSerialsetup &w = *tester.window;
    const QString ini =
        RegistryStore::IniPathFor(QString::fromLatin1(RegistryStore::DefaultKeyName));
    const QString kept = ini + QStringLiteral(".kept");
    // The file is moved aside only after the window is up, so start-up still reads good settings
    // and Start is the first to meet the bad path. The copy is needed for the second half.
    QVERIFY(QFile::rename(ini, kept));
    if (kind == u"folder")
        QVERIFY(QDir().mkpath(ini));
    else if (kind == u"loop")
        QVERIFY(QFile::link(ini, ini));
    else
        QCOMPARE(mkfifo(QFile::encodeName(ini).constData(), 0600), 0);

    Control<QPushButton>(w, "Monitor")->click();
    MonitorWindow *monitor = w.MonitorView();
    QVERIFY(monitor && monitor->isVisible());
    monitor->MonitorStart->click();
    QVERIFY(!monitor->Listening());
    const QString status = monitor->MonitorStatus->text();
    QVERIFY2(status.contains(u"Unable to read the settings from") && status.contains(ini) &&
                 status.contains(why),
             qPrintable(status));
    QCOMPARE(DescriptorsOn(pty.SlavePath()), 0);
    QCOMPARE(SendingButtonsEnabled(w), (QList<bool>{true, true, true, true, true}));

    // The obstacle has to go first, because QFile::rename does not overwrite what exists. Removing
    // the self-link deletes the link itself; the folder needs the directory call.
    QVERIFY(kind == u"folder" ? QDir(ini).removeRecursively() : QFile::remove(ini));
    QVERIFY(QFile::rename(kept, ini));
    // The same window is used again, which shows that the refused Start left nothing behind that
    // blocks the next one.
    monitor->MonitorStart->click();
    QVERIFY2(monitor->Listening(), qPrintable(monitor->MonitorStatus->text()));
    monitor->MonitorStop->click();
}

QTEST_MAIN(TestMonitorWindowPty)
#include "test_monitor_window_pty.moc"
