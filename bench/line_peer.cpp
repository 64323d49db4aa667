#include "line_peer.h"

#include <QDeadlineTimer>

namespace {
constexpr int StartBoundMs = 5000;
}

LinePeer::~LinePeer() {
    Stop();
}

bool LinePeer::Start(const QString &program, const QStringList &arguments) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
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
