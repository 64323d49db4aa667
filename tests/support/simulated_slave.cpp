/*
 * Runs the slave program as a child process and learns its address from the first line it prints.
 * PtyPath is of use once Start has returned true. Stop asks the program to end by itself, Kill
 * ends it hard and clears the link, and the destructor kills whatever still runs.
 */
#include "simulated_slave.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

SimulatedSlave::SimulatedSlave(QString linkPath, QString logPath)
    : linkPath_(std::move(linkPath)), logPath_(std::move(logPath)) {}

SimulatedSlave::~SimulatedSlave() {
    Kill();
}

bool SimulatedSlave::Start(const QStringList &switches) {
    QStringList arguments;
    if (!linkPath_.isEmpty())
        arguments << QStringLiteral("--link") << linkPath_;
    if (!logPath_.isEmpty())
        arguments << QStringLiteral("--log") << logPath_;
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral(SLAVE_SIM), arguments + switches);
    if (!process_.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(5000);
    // A wake-up may bring only part of the line, so the wait repeats under one five-second
    // deadline. What can be read by then is taken as the path, and nothing at all means failure.
    while (!process_.canReadLine() && !deadline.hasExpired())
        process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    ptyPath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    return !ptyPath_.isEmpty();
}

void SimulatedSlave::Kill() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.kill();
    process_.waitForFinished(5000);
    // A killed slave leaves its link behind, pointing at a pty number the system hands out
    // again: to some other process's line.
    if (QFileInfo(linkPath_).isSymLink())
        QFile::remove(linkPath_);
}

void SimulatedSlave::Stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    process_.waitForFinished(5000);
}

QString SimulatedSlave::Log() const {
    QFile file(logPath_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
