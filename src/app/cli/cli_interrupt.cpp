#include "app/cli/cli_interrupt.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int writeEnd = -1;

extern "C" void OnSignal(int number) {
    const auto byte = static_cast<char>(number);
    // Nothing to do when the pipe is full: one byte in it is news enough.
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
}

bool Ignored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

CliInterrupt::CliInterrupt(QObject *parent) : QObject(parent) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no pipe: the signals keep their default action and end the program at once
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CliInterrupt::OnReadable);
    Catch(SIGINT);
    Catch(SIGTERM);
    Catch(SIGHUP);
}

// Whoever started the program with the signal ignored meant it to go on through it.
void CliInterrupt::Catch(int signal) {
    if (Ignored(signal))
        return;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    if (sigaction(signal, &action, nullptr) != 0)
        return;
    caught_.push_back(signal);
}

void CliInterrupt::Restore() {
    for (const int signal : caught_)
        std::signal(signal, SIG_DFL);
}

CliInterrupt::~CliInterrupt() {
    if (pipe_[0] < 0)
        return;
    Restore();
    writeEnd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void CliInterrupt::OnReadable() {
    char bytes[16];
    int first = 0;
    for (qsizetype got = 0; (got = ::read(pipe_[0], bytes, sizeof bytes)) > 0;)
        if (first == 0)
            first = bytes[0];
    if (Requested() || first == 0)
        return;
    signal_ = first;
    emit Interrupted();
}
