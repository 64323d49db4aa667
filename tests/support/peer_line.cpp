/*
 * Starts socat, waits for its two links, then starts the peer program on one of them and waits for
 * its first output line. Each step that fails leaves its reason in failure_ and returns false, and
 * the destructor ends whatever is still running.
 */
#include "peer_line.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

namespace {

constexpr int StartBound = 10000; // ms; an interpreter may take a while to load its modules
constexpr std::chrono::milliseconds PollInterval{20};

// QFileInfo::exists follows a link to its target, so a link whose pty is not there yet counts as
// absent.
bool BothExist(const QString &a, const QString &b) {
    return QFileInfo::exists(a) && QFileInfo::exists(b);
}

} // namespace

PeerLine::PeerLine(const QString &folder)
    : peerEnd_(QDir(folder).filePath(QStringLiteral("peer-end"))),
      testerEnd_(QDir(folder).filePath(QStringLiteral("tester-end"))) {}

PeerLine::~PeerLine() {
    Stop();
}

bool PeerLine::Start(const QString &program, const QStringList &arguments) {
    // The peer is started only once its device exists.
    return StartPair() && StartPeer(program, arguments);
}

bool PeerLine::StartPair() {
    const auto end = [](const QString &link) {
        return QStringLiteral("pty,raw,echo=0,link=%1").arg(link);
    };
    // Links left by an earlier pair would look like this pair's before socat has made them.
    QFile::remove(peerEnd_);
    QFile::remove(testerEnd_);
    socat_.start(QStringLiteral("socat"), {end(peerEnd_), end(testerEnd_)});
    if (!socat_.waitForStarted(StartBound)) {
        failure_ = QStringLiteral("socat: ") + socat_.errorString();
        return false;
    }
    // socat makes the links once both ptys exist; a link alone may point at nothing yet.
    const QDeadlineTimer deadline(StartBound);
    while (!BothExist(peerEnd_, testerEnd_) && !deadline.hasExpired())
        std::this_thread::sleep_for(PollInterval);
    // Checked again because the loop also ends when the deadline passes.
    if (!BothExist(peerEnd_, testerEnd_))
        failure_ = QStringLiteral("socat made no pty pair");
    return failure_.isEmpty();
}

bool PeerLine::StartPeer(const QString &program, QStringList arguments) {
    arguments.replaceInStrings(QStringLiteral("%DEVICE%"), peerEnd_);
    // Keeps the peer's error output away from the line compared with "ready", and available for
    // the failure text.
    peer_.setProcessChannelMode(QProcess::SeparateChannels);
    peer_.start(program, arguments);
    const QDeadlineTimer deadline(StartBound);
    // Ends on a complete line, at the deadline or when the peer exits. Waiting for the remaining
    // time only keeps partial output from extending the bound. Just the first line is compared, so
    // a banner before "ready" counts as failure.
    while (!peer_.canReadLine() && !deadline.hasExpired() && peer_.state() != QProcess::NotRunning)
        peer_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    if (peer_.readLine().trimmed() == "ready")
        return true;
    failure_ = QStringLiteral("%1 not ready: %2")
                   .arg(program, QString::fromLocal8Bit(peer_.readAllStandardError()));
    return false;
}

void PeerLine::Stop() {
    // The peer goes first, while its device is still there.
    End(peer_);
    End(socat_);
}

void PeerLine::End(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A process that ignores the request is killed after 5 s, so ending one takes about 10 s at
    // most.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
