#pragma once
// Ctrl+C and SIGTERM for a program whose waits pump the event loop: the signal handler only
// writes the signal's number to a pipe, and the loop learns of it through a socket notifier,
// between two events. A second signal after the first ends the program at once, as the default
// action does. A signal the program was started with ignored (nohup, a shell's background job)
// stays ignored.

#include <QObject>

class QSocketNotifier;

class CliInterrupt : public QObject {
    Q_OBJECT
public:
    explicit CliInterrupt(QObject *parent = nullptr);
    ~CliInterrupt() override;
    CliInterrupt(const CliInterrupt &) = delete;
    CliInterrupt &operator=(const CliInterrupt &) = delete;

    bool Requested() const { return signal_ != 0; }
    // SIGINT or SIGTERM, the first that came; 0 before.
    int Signal() const { return signal_; }

signals:
    void Interrupted();

private:
    void OnReadable();
    void Catch(int signal);
    void Restore();

    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
    int signal_ = 0;
    bool caughtInt_ = false;
    bool caughtTerm_ = false;
};
