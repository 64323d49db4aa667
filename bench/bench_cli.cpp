// modbus-rtu-cli from start to exit: one read at 115200 baud on a paced line (the simulated
// slave keeps a UART's timing), against the transaction itself. The transaction is the time
// from the request's first byte on the wire to the reply's last: the request's wire time, the
// reply time the program reports, and the reply's wire time. What is left of the wall time is
// what the program costs around it (loading, Qt, the settings, opening the port).

#include "bench_table.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int Runs = 21;
constexpr double BitsPerByte = 10; // 8N1
constexpr double Baud = 115200;
constexpr double RequestBytes = 8;
constexpr double ReplyBytes = 7;

double WireMs(double bytes) {
    return bytes * BitsPerByte / Baud * 1000;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Sample {
    double wallMs = 0;
    double transactionMs = 0;
};

// One start-to-exit run; false when the read did not come back accepted.
bool RunOnce(const QString &link, Sample &sample) {
    QProcess cli;
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(CLI_PROGRAM),
              {QStringLiteral("--port"), link, QStringLiteral("--baud"), QStringLiteral("115200"),
               QStringLiteral("--json"), QStringLiteral("read"), QStringLiteral("0")});
    if (!cli.waitForFinished(10'000) || cli.exitCode() != 0)
        return false;
    sample.wallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const QByteArray first = cli.readAllStandardOutput().split('\n').value(0);
    const QJsonObject attempt = QJsonDocument::fromJson(first).object();
    if (attempt.value(u"cause").toString() != u"ok")
        return false;
    sample.transactionMs =
        WireMs(RequestBytes) + attempt.value(u"reply_ms").toDouble() + WireMs(ReplyBytes);
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    const QCoreApplication application(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("HOME", QFile::encodeName(home.path()));
    if (!(argc > 1 && std::string(argv[1]) == "--no-header"))
        PrintTableHeader();
    PrintSection("modbus-rtu-cli, one read start to exit at 115200 baud, paced line (bench_cli)");
    const QString link = home.filePath(QStringLiteral("com1"));
    QProcess slave;
    slave.start(QStringLiteral(SLAVE_SIM),
                {QStringLiteral("--link"), link, QStringLiteral("--baud"), QStringLiteral("115200"),
                 QStringLiteral("--log"), QStringLiteral("/dev/null")});
    if (!slave.waitForReadyRead(5000)) {
        PrintFailure("start to exit beyond the transaction", "the simulated slave did not start");
        return 1;
    }
    std::vector<double> overhead, wall, transaction;
    Sample sample;
    RunOnce(link, sample); // warm-up: the program's files into the page cache
    for (int i = 0; i < Runs; ++i) {
        if (!RunOnce(link, sample)) {
            PrintFailure("start to exit beyond the transaction", "a read was not accepted");
            return 1;
        }
        overhead.push_back(sample.wallMs - sample.transactionMs);
        wall.push_back(sample.wallMs);
        transaction.push_back(sample.transactionMs);
    }
    slave.terminate();
    slave.waitForFinished(5000);
    PrintRow("start to exit, median of 21", Median(wall), 1, "ms");
    PrintRow("the transaction itself, median", Median(transaction), 2, "ms");
    PrintRow("start to exit beyond the transaction, median", Median(overhead), 1, "ms",
             Goal::AtMost(30));
    PrintRow("start to exit beyond the transaction, worst",
             *std::max_element(overhead.begin(), overhead.end()), 1, "ms");
    return 0;
}
