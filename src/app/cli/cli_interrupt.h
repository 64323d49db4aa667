#pragma once
// Ctrl+C for a program whose waits pump the event loop: the signal handler only writes a byte
// to a pipe, and the loop learns of it through a socket notifier, between two events. The next
// Ctrl+C after the first ends the program at once, as the default action does.

#include <QObject>

class QSocketNotifier;

class CliInterrupt : public QObject {
    Q_OBJECT
public:
    explicit CliInterrupt(QObject *parent = nullptr);
    ~CliInterrupt() override;
    CliInterrupt(const CliInterrupt &) = delete;
    CliInterrupt &operator=(const CliInterrupt &) = delete;

    bool Requested() const { return requested_; }

signals:
    void Interrupted();

private:
    void OnReadable();

    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
    bool requested_ = false;
};
