#include "app/cli/metrics_file.h"

#include "app/cli/cli_host.h"

#include <QCoreApplication>
#include <QSaveFile>

MetricsFile::MetricsFile(QString path, std::function<QByteArray()> text, QObject *parent)
    : QObject(parent), path_(std::move(path)), text_(std::move(text)) {
    // A coarse timer: the file is due every second, not at the millisecond, and fifty pollers
    // on one machine should not wake it for it.
    timer_.setTimerType(Qt::CoarseTimer);
    timer_.setInterval(Period);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
}

void MetricsFile::Start() {
    Write();
    timer_.start();
}

void MetricsFile::Poll() {
    if (std::chrono::steady_clock::now() - last_ >= Period)
        Write();
}

bool MetricsFile::Finish() {
    timer_.stop();
    return Write();
}

bool MetricsFile::Write() {
    last_ = std::chrono::steady_clock::now();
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
