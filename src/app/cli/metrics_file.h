#pragma once
// The metrics file of a run that goes on: its text written whole to a temporary file in the
// same folder and renamed over the file, so that a reader (node exporter's textfile collector)
// never sees half of it. Written once a second while the run goes on, so a file that stops
// changing tells a run that hangs, and once more at the end. The text comes from the run's
// figures through `text`, asked for only when the file is due.
//
// A write that fails is told once on standard error, and again when writing works once more;
// the run goes on either way.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

class MetricsFile : public QObject {
public:
    static constexpr std::chrono::milliseconds Period{1000};

    MetricsFile(QString path, std::function<QByteArray()> text, QObject *parent = nullptr);

    // Writes the file now, and a Period after every write from now on while the event loop
    // turns.
    void Start();
    // Writes the file if a Period has passed since the last write: for runs whose loop does not
    // turn (a fast slave answers every wait at once).
    void Poll();
    // The last write, with the run's final figures; returns whether it succeeded.
    bool Finish();

private:
    bool Write();

    QString path_;
    std::function<QByteArray()> text_;
    QTimer timer_;
    std::chrono::steady_clock::time_point last_{};
    bool failing_ = false;
    bool started_ = false; // between Start() and Finish(): the timer runs
};
