#include "app/cli/metrics_file.h"

#include "app/cli/cli_host.h"

#include <QCoreApplication>
#include <QSaveFile>

MetricsFile::MetricsFile(QString path, std::function<QByteArray()> text, QObject *parent)
    : QObject(parent), path_(std::move(path)), text_(std::move(text)) {
    // Armed again by every write, so it falls due a Period after the last one, whoever wrote
    // it. Precise to the millisecond: a coarse timer may fire up to 5 % early, a write that
    // would come before its second.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(Period);
    connect(&timer_, &QTimer::timeout, this, [this] { Write(); });
}

void MetricsFile::Start() {
    started_ = true;
    Write();
}

void MetricsFile::Poll() {
    if (std::chrono::steady_clock::now() - last_ >= Period)
        Write();
}

bool MetricsFile::Finish() {
    started_ = false;
    timer_.stop();
    return Write();
}

bool MetricsFile::Write() {
    last_ = std::chrono::steady_clock::now();
    if (started_)
        timer_.start();
    QSaveFile file(path_);
    // The rename must replace the file even where the folder lets others write: that is what
    // a reader relies on.
    file.setDirectWriteFallback(false);
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(text_()) >= 0 && file.commit();
    if (written == !failing_)
        return written;
    failing_ = !written;
    if (failing_)
        PrintError(QCoreApplication::translate("MetricsFile", "--metrics-file: %1: %2")
                       .arg(path_, file.errorString()));
    else
        PrintError(QCoreApplication::translate("MetricsFile", "--metrics-file: %1: written again")
                       .arg(path_));
    return written;
}
