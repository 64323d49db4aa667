// bench_window: the real modbus-rtu-tester executable, started offscreen with a settings
// location of its own (a first run: no settings yet, Com1 never opened).
//
//   time to the window shown: from just before the process is started to the moment the main
//     window's first showing and its first painting are done, which the tester reports on
//     standard error when TESTER_REPORT_SHOWN is set; several starts, the median and the worst;
//   CPU of the idle window: CPU time of the process (all threads) over 5 s, once it has settled;
//   peak RSS: the process's VmHWM at the end.

#include "bench_table.h"
#include "process_stats.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <vector>

namespace {

constexpr int Starts = 7;
constexpr int ShownBoundMs = 10000;
constexpr double SettleSeconds = 1.0;
constexpr double IdleSeconds = 5.0;

class Tester {
public:
    explicit Tester(const QString &configHome) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", configHome);
        environment.insert("TESTER_REPORT_SHOWN", "1");
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.setReadChannel(QProcess::StandardError);
    }
    ~Tester() {
        process_.kill();
        process_.waitForFinished(ShownBoundMs);
    }

    // Seconds from the start to the reported showing; negative when it never came.
    double StartAndWaitShown() {
        const double started = MonotonicSeconds();
        process_.start(QStringLiteral(TESTER));
        const QDeadlineTimer deadline(ShownBoundMs);
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            buffered_ += process_.readAllStandardError();
            const qsizetype at = buffered_.indexOf("shown ");
            const qsizetype end = buffered_.indexOf('\n', at);
            if (at >= 0 && end > at)
                return buffered_.mid(at + 6, end - at - 6).toDouble() - started;
        }
        return -1;
    }
    pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }

private:
    QProcess process_;
    QByteArray buffered_;
};

void Sleep(double seconds) {
    QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

void StartUpTimes(const QString &configHome) {
    std::vector<double> times;
    for (int i = 0; i < Starts; ++i) {
        Tester tester(configHome);
        const double shown = tester.StartAndWaitShown();
        if (shown < 0) {
            PrintFailure("start to window shown", "the tester never reported its window");
            return;
        }
        times.push_back(shown);
    }
    std::sort(times.begin(), times.end());
    PrintRow("start to window shown, median of " + std::to_string(Starts), 1e3 * times[Starts / 2],
             0, "ms", Goal::AtMost(200));
    PrintRow("start to window shown, worst of " + std::to_string(Starts), 1e3 * times.back(), 0,
             "ms");
}

void IdleAndMemory(const QString &configHome) {
    Tester tester(configHome);
    if (tester.StartAndWaitShown() < 0) {
        PrintFailure("idle window", "the tester never reported its window");
        return;
    }
    Sleep(SettleSeconds);
    const double before = ProcessCpuSeconds(tester.Pid());
    const double start = MonotonicSeconds();
    Sleep(IdleSeconds);
    const double cpu = ProcessCpuSeconds(tester.Pid()) - before;
    const double share = 100.0 * cpu / (MonotonicSeconds() - start);
    PrintRow("CPU of the idle window over 5 s", share, 2, "% core", Goal::AtMost(1.0));
    PrintRow("peak RSS of the tester", PeakRssMiB(tester.Pid()), 1, "MiB", Goal::AtMost(60));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir config;
    if (!(argc > 1 && std::string(argv[1]) == "--no-header"))
        PrintTableHeader();
    PrintSection("the tester's window, offscreen, first run");
    StartUpTimes(config.path());
    IdleAndMemory(config.path());
    return 0;
}
