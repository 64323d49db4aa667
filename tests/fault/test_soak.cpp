// Soak: thousands of transactions of all four kinds through the production serial component on
// a pseudo-terminal, against the simulated slave injecting faults from a seeded script (silence,
// bad CRC, wrong fields, short replies, exception replies, noise after the frame), on a plain and
// on an echoing line, with a scripted user at the error dialog. The plan works out by the rules
// what every transaction must come to, and each is compared as it ends: result, value read,
// requests sent, dialogs with their modes, RetryCount and Label_receive. After a warm-up the
// resident set may not grow by 1 MB.
//
// TESTER_SOAK_TRANSACTIONS sets the number of transactions, split between the two lines
// (default 10000; the sanitizer build sets fewer).

#include "pty_master.h"
#include "soak_plan.h"

#include "simulated_slave.h"

#include "link/port_control.h"
#include "modbus/master_session.h"
#include "modbus/reply_checks.h"
#include "modbus/traffic/traffic_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TESTER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTER_ASAN 1
#endif
#endif

namespace {

// A watchdog period of 10 ticks of 20 ms: each silent or short attempt costs 200 ms, so the plan
// keeps them rare. The slave must answer within the period: with 5 ms and 10 ms the soak ran at
// times into a busy machine's scheduling, where the slave read three requests at once after a
// stall of over 100 ms; a reply that late is rightly counted as missing, and the plan no longer
// holds.
constexpr std::chrono::milliseconds ResponseDelay{20};
constexpr int DefaultTransactions = 10000;
constexpr long GrowthLimit = 1024 * 1024;

int SoakSize() {
    bool ok = false;
    const int size = qEnvironmentVariableIntValue("TESTER_SOAK_TRANSACTIONS", &ok);
    return ok && size > 1 ? size : DefaultTransactions;
}

long ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * sysconf(_SC_PAGESIZE);
}

int RequestsLogged(const QString &log) {
    return static_cast<int>(log.count(QStringLiteral(" rx ")));
}

QString LogTail(const QString &log) {
    constexpr int Lines = 16;
    const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(qMax(0, int(lines.size()) - Lines)).join(u'\n');
}

void Compare(QStringList &differences, const char *what, const QString &actual,
             const QString &expected) {
    if (actual != expected)
        differences
            << QStringLiteral("%1: %2, expected %3").arg(QLatin1String(what), actual, expected);
}

// Runs one planned transaction; returns what differed from the plan, or nothing.
QString Run(PtyMaster &master, const PlannedTransaction &planned, bool echo) {
    master.engineHost.ClearRecord();
    const int before = master.transmitted;
    master.session.SetEchoSuppression(echo);
    std::uint16_t value = 0xFFFF;
    const bool result = TransactionFor(master.session, planned.request, value);

    QStringList differences;
    const auto number = [](auto n) { return QString::number(n); };
    Compare(differences, "result", number(int(result)), number(int(planned.result)));
    if (planned.request == Request::Read)
        Compare(differences, "value", number(value), number(planned.value));
    Compare(differences, "requests", number(master.transmitted - before), number(planned.requests));
    Compare(differences, "Label_send set", number(master.engineHost.sendLabels),
            number(planned.requests));
    Compare(differences, "RetryCount", number(master.session.Retry().count),
            number(planned.retryCount));
    Compare(differences, "dialogs", master.engineHost.dialogs.join(u" / "),
            planned.dialogs.join(u" / "));
    Compare(differences, "Label_receive", master.engineHost.labelReceive, planned.labelReceive);
    if (differences.isEmpty())
        return {};
    return differences.join(u"; ") +
           QStringLiteral(" (faults: %1)").arg(planned.faults.join(u", "));
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void soak_data();
    void soak();

private:
    QTemporaryDir dir_;
    QString link_;
};

void TestSoak::initTestCase() {
    QVERIFY(dir_.isValid());
    link_ = dir_.filePath(QStringLiteral("com1"));
    QVERIFY(MapCom1(dir_.filePath(QStringLiteral("config")), link_));
}

void TestSoak::soak_data() {
    QTest::addColumn<bool>("echo");
    QTest::addColumn<int>("transactions");
    QTest::addColumn<std::uint32_t>("seed");

    const int size = SoakSize();
    QTest::newRow("plain line") << false << size / 2 << std::uint32_t{1};
    QTest::newRow("echoing line") << true << size - size / 2 << std::uint32_t{2};
}

void TestSoak::soak() {
    QFETCH(bool, echo);
    QFETCH(int, transactions);
    QFETCH(std::uint32_t, seed);

    const SoakPlan plan = PlanSoak(transactions, echo, seed);
    const QString script = dir_.filePath(QStringLiteral("%1.script").arg(seed));
    QFile scriptFile(script);
    QVERIFY(scriptFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    scriptFile.write(plan.script.join(u'\n').toLatin1() + '\n');
    scriptFile.close();

    SimulatedSlave slave(link_, dir_.filePath(QStringLiteral("%1.log").arg(seed)));
    QStringList switches{"--set", "0=0x1234", "--script", script};
    if (echo)
        switches << QStringLiteral("--echo");
    QVERIFY(slave.Start(switches));
    PtyMaster master(ResponseDelay, plan.choices);
    QVERIFY(master.session.Link().Online());

    const int warmUp = qMin(500, transactions / 10);
    // The recorder keeps its newest records up to its capacity by design (up to 100,000, some
    // 240 bytes each; bench_traffic_memory measures that). A small one here is full before the
    // warm-up ends, so what grows after it is what the engine and the recorder leak.
    master.session.Records().SetCapacity(static_cast<std::size_t>(warmUp) / 2);
    long baseline = ResidentBytes();
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < transactions; ++i) {
        if (i == warmUp)
            baseline = ResidentBytes();
        const QString difference = Run(master, plan.transactions[i], echo);
        if (!difference.isEmpty())
            QFAIL(qPrintable(QStringLiteral("transaction %1: %2\nthe slave's log ends:\n%3")
                                 .arg(i)
                                 .arg(difference, LogTail(slave.Log()))));
    }
    const long resident = ResidentBytes();
    const long growth = resident - baseline;
    qInfo("%d transactions, %d requests (%d waited out a watchdog period), %d dialogs in %.1f s; "
          "resident set %.1f MB, grown by %ld bytes since the warm-up of %d transactions",
          transactions, plan.requests, plan.slowAttempts, plan.dialogs,
          double(elapsed.elapsed()) / 1000.0, double(resident) / 1048576.0, growth, warmUp);

    QCOMPARE(master.user.Asked(), plan.dialogs);
    QVERIFY(master.linkHost.warnings.isEmpty());
    QVERIFY(master.linkHost.errors.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(RequestsLogged(slave.Log()), plan.requests, 5000);
#ifndef TESTER_ASAN
    // Under AddressSanitizer freed memory is held in quarantine: the figure means nothing there.
    QVERIFY2(growth < GrowthLimit, qPrintable(QStringLiteral("grew by %1 bytes").arg(growth)));
#endif
}

QTEST_GUILESS_MAIN(TestSoak)
#include "test_soak.moc"
