#include "line_peer.h"

#include <QDeadlineTimer>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int StartBoundMs = 5000;

// Runs in the child between fork and exec. A peer stands for the wire: its paced bytes must
// leave on time, not up to 50 us late as the default timer slack lets a sleep end. And it
// must not outlive the benchmark when that is killed.
void PreparePeer() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    prctl(PR_SET_PDEATHSIG, SIGTERM, 0UL, 0UL, 0UL);
}

} // namespace

LinePeer::~LinePeer() {
    Stop();
}

bool LinePeer::Start(const QString &program, const QStringList &arguments) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setChildProcessModifier(&PreparePeer);
    process_.start(program, arguments);
    if (!process_.waitForStarted(StartBoundMs))
        return false;
    const QDeadlineTimer deadline(StartBoundMs);
    while (!process_.canReadLine() && !deadline.hasExpired() &&
           process_.state() == QProcess::Running)
        process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    linePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    return !linePath_.isEmpty();
}

void LinePeer::Stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(StartBoundMs)) {
        process_.kill();
        process_.waitForFinished(StartBoundMs);
    }
}
