// The command runner without a window: the line settings of the record reach the port, the port
// reopens, one transaction runs, and the caller gets the outcome; a port that will not open
// sends nothing; a second command is refused while one runs; an abandoned command unwinds at
// once. The slave is scripted and the clock ticks whenever the event loop runs dry.

#include "app/commands/command_runner.h"
#include "engine_harness.h"
#include "link/port_control.h"
#include "settings/comm_settings.h"

#include <QTest>
#include <memory>

namespace {

CommandRequest RequestOf(Request request) {
    switch (request) {
    case Request::Read:
        return {CommandKind::Read, 0};
    case Request::WriteSingle:
        return {CommandKind::Write, 1, 3};
    case Request::WriteMulti:
        return {CommandKind::WriteMulti, 1, 10};
    case Request::WriteTwo:
        break;
    }
    return {CommandKind::WriteTwo, 1, 10, 0x0102};
}

// 19200 baud, even parity, one stop bit, seven data bits, a response delay of 30 ms.
TCommSettings LineRecord() {
    TCommSettings line;
    line.BaudIndex = 4;
    line.ParityIndex = 2;
    line.StopBits = 1;
    line.DataBits = 7;
    line.ResponseDelay = 30;
    line.TransmissionDelay = 0;
    return line;
}

// The engine rig's clock, line and hosts around a runner whose own session holds the port, open
// from the start, so the line's answers reach the runner's reception buffer.
class RunnerRig {
public:
    RunnerRig() {
        runner.Session().Link().Open();
        line.SetLink(&runner.Session().Link());
        port.onSend = [this](const QByteArray &request) { line.Respond(request); };
    }
    ~RunnerRig() { port.onSend = nullptr; }
    RunnerRig(const RunnerRig &) = delete;
    RunnerRig &operator=(const RunnerRig &) = delete;

    ManualTickTimer *delay = new ManualTickTimer;
    ManualTickTimer *delayTimer2 = new ManualTickTimer;
    ManualTickTimer *watchdog = new ManualTickTimer;
    IdleClock clock{{delay, delayTimer2, watchdog}};
    ScriptedComPort port;
    ScriptedLine line{port, clock};
    FakeLinkHost linkHost;
    RecordingEngineHost engineHost{&clock};
    CommandRunner runner{port, linkHost, engineHost,
                         std::make_unique<LinkTimers>(delay, delayTimer2, watchdog)};
};

} // namespace

class TestCommandRunner : public QObject {
    Q_OBJECT

private slots:
    void runsOneTransactionWithTheRecordsSettings_data();
    void runsOneTransactionWithTheRecordsSettings();
    void portThatWillNotOpenSendsNothing();
    void secondCommandRefusedWhileOneRuns();
    void abandonedCommandUnwindsAtOnce();
    void lentPortStaysClosedUntilTakenBack();
    void portNotLentWhileACommandRuns();
};

void TestCommandRunner::runsOneTransactionWithTheRecordsSettings_data() {
    QTest::addColumn<Request>("request");
    QTest::newRow("03h") << Request::Read;
    QTest::newRow("06h") << Request::WriteSingle;
    QTest::newRow("10h one") << Request::WriteMulti;
    QTest::newRow("10h two") << Request::WriteTwo;
}

void TestCommandRunner::runsOneTransactionWithTheRecordsSettings() {
    QFETCH(Request, request);
    RunnerRig rig;
    rig.line.answers = {Reply(GoodReply(request))};
    CommandRunner &runner = rig.runner;
    QList<bool> observed;
    int openingsWhenAddressed = -1;
    runner.SetTransactionObserver([&](bool running) { observed << running; });
    const int openingsBefore = rig.port.openCount;

    const CommandResult result =
        runner.Run(LineRecord(), RequestOf(request), [&]() -> std::uint8_t {
            openingsWhenAddressed = rig.port.openCount;
            return 1;
        });

    QVERIFY(result.sent);
    QVERIFY(result.accepted);
    QCOMPARE(result.value, request == Request::Read ? 0x1234 : 0);
    QCOMPARE(rig.port.sent, QList<QByteArray>{RequestFrame(request)});
    QCOMPARE(observed, (QList<bool>{true, false}));
    // The open port closed and opened again before the address was taken.
    QCOMPARE(rig.port.closeCount, 1);
    QCOMPARE(openingsWhenAddressed, openingsBefore + 1);
    QCOMPARE(rig.port.baud, 19200);
    QCOMPARE(rig.port.parity, ParityCode::Even);
    QCOMPARE(rig.port.stopBits, 1);
    QCOMPARE(rig.port.dataBits, 7);
    QCOMPARE(rig.watchdog->Interval(), std::chrono::milliseconds(30));
    // The record keeps the line's delays and formats, but baud rate and parity only reach the
    // port: a command saves nothing, and Close takes them from the window itself.
    const TCommSettings &settings = runner.Session().Settings();
    QCOMPARE(settings.ResponseDelay, 30);
    QCOMPARE(settings.DataBits, std::uint16_t(7));
    QCOMPARE(settings.BaudIndex, std::uint16_t(0));
    QCOMPARE(settings.ParityIndex, std::uint16_t(0));
    QVERIFY(!runner.Running());
}

void TestCommandRunner::portThatWillNotOpenSendsNothing() {
    RunnerRig rig;
    rig.port.failOpen = true;
    CommandRunner &runner = rig.runner;
    bool observed = false;
    bool addressed = false;
    runner.SetTransactionObserver([&](bool) { observed = true; });
    const CommandResult result = runner.Run(LineRecord(), RequestOf(Request::Read), [&] {
        addressed = true;
        return std::uint8_t{1};
    });
    QVERIFY(!result.sent);
    QVERIFY(!result.accepted);
    QVERIFY(rig.port.sent.isEmpty());
    QVERIFY(!observed);
    QVERIFY(!addressed);
    QCOMPARE(rig.linkHost.warnings, QStringList{QString::fromLatin1(PortOpenFailedText)});
}

void TestCommandRunner::secondCommandRefusedWhileOneRuns() {
    RunnerRig rig;
    rig.line.answers = {Reply(GoodReply(Request::Read), 3)};
    CommandRunner &runner = rig.runner;
    CommandResult inner{true, true, 1};
    const auto respond = rig.port.onSend;
    rig.port.onSend = [&](const QByteArray &request) {
        respond(request);
        if (rig.port.sent.size() == 1)
            inner = runner.Run(LineRecord(), RequestOf(Request::WriteSingle),
                               [] { return std::uint8_t{1}; });
    };
    const CommandResult outer =
        runner.Run(LineRecord(), RequestOf(Request::Read), [] { return std::uint8_t{1}; });
    QVERIFY(outer.accepted);
    QVERIFY(!inner.sent);
    QVERIFY(!inner.accepted);
    QCOMPARE(rig.port.sent.size(), 1);
}

// A silent slave would keep the command for five response delays and a dialog; abandoned after
// its first request, it sends no other and returns within a few ticks.
void TestCommandRunner::abandonedCommandUnwindsAtOnce() {
    RunnerRig rig;
    rig.line.answers = {Answer{}};
    CommandRunner &runner = rig.runner;
    const auto respond = rig.port.onSend;
    rig.port.onSend = [&](const QByteArray &request) {
        respond(request);
        runner.Abandon();
    };
    const int start = rig.clock.Now();
    const CommandResult result =
        runner.Run(LineRecord(), RequestOf(Request::Read), [] { return std::uint8_t{1}; });
    QVERIFY(!result.accepted);
    QCOMPARE(rig.port.sent.size(), 1);
    QVERIFY(!runner.Session().Link().Online());
    QVERIFY(!rig.port.open);
    QVERIFY2(rig.clock.Now() - start < 40, qPrintable(QString::number(rig.clock.Now() - start)));
    QVERIFY(rig.engineHost.dialogs.isEmpty() || !runner.Running());
    QVERIFY(!runner.Abandoned()); // the next command starts afresh
}

// Lent, the port closes at once and no command or session opens it, without a warning: the
// one who borrowed it says why. Taken back, the next command opens it as usual.
void TestCommandRunner::lentPortStaysClosedUntilTakenBack() {
    RunnerRig rig;
    rig.line.answers = {Reply(GoodReply(Request::Read), 3)};
    CommandRunner &runner = rig.runner;
    QVERIFY(rig.port.open);
    QVERIFY(runner.LendPort());
    QVERIFY(runner.PortLent());
    QVERIFY(!rig.port.open);
    QVERIFY(!runner.Session().Link().Online());
    const int openings = rig.port.openCount;
    bool sessionRan = false;

    const CommandResult refused =
        runner.Run(LineRecord(), RequestOf(Request::Read), [] { return std::uint8_t{1}; });
    QVERIFY(!runner.RunSession(LineRecord(), [&] { sessionRan = true; }));

    QVERIFY(!refused.sent);
    QVERIFY(!sessionRan);
    QVERIFY(rig.port.sent.isEmpty());
    QCOMPARE(rig.port.openCount, openings);
    QVERIFY(rig.linkHost.warnings.isEmpty());

    runner.TakePortBack();
    const CommandResult result =
        runner.Run(LineRecord(), RequestOf(Request::Read), [] { return std::uint8_t{1}; });
    QVERIFY(result.accepted);
    QCOMPARE(rig.port.sent.size(), 1);
    QVERIFY(rig.port.open);
}

// A command that runs keeps its port: lending it then would pull the line from under it.
void TestCommandRunner::portNotLentWhileACommandRuns() {
    RunnerRig rig;
    rig.line.answers = {Reply(GoodReply(Request::Read), 3)};
    CommandRunner &runner = rig.runner;
    bool lentInside = true;
    const auto respond = rig.port.onSend;
    rig.port.onSend = [&](const QByteArray &request) {
        respond(request);
        lentInside = runner.LendPort();
    };
    const CommandResult result =
        runner.Run(LineRecord(), RequestOf(Request::Read), [] { return std::uint8_t{1}; });
    QVERIFY(!lentInside);
    QVERIFY(!runner.PortLent());
    QVERIFY(result.accepted);
    QVERIFY(runner.Session().Link().Online());
}

QTEST_GUILESS_MAIN(TestCommandRunner)
#include "test_command_runner.moc"
