#pragma once
// Ctrl+C, SIGTERM and SIGHUP (a closed terminal, a hung-up ssh session) for a program whose waits
// pump the event loop: the signal handler only writes the signal's number to a pipe, and the loop
// learns of it through a socket notifier, between two events. A second signal after the first ends
// the program at once, as the default action does. A signal the program was started with ignored
// (nohup, a shell's background job) stays ignored.

#include <QObject>
#include <vector>

class QSocketNotifier;

class CliInterrupt : public QObject {
    Q_OBJECT
public:
    explicit CliInterrupt(QObject *parent = nullptr);
    ~CliInterrupt() override;
    CliInterrupt(const CliInterrupt &) = delete;
    CliInterrupt &operator=(const CliInterrupt &) = delete;

    bool Requested() const { return signal_ != 0; }
    // Looks at the pipe itself, as the loop would: where every reply comes at once (a fast
    // slave, a flooded line) the waits never turn the loop, and a signal would wait for it.
    bool Poll() {
        OnReadable();
        return Requested();
    }
    // SIGINT, SIGTERM or SIGHUP, the first that came; 0 before.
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
    std::vector<int> caught_;
};
