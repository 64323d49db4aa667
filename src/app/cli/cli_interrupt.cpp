#include "app/cli/cli_interrupt.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int writeEnd = -1;

extern "C" void OnSigint(int) {
    const char byte = 1;
    // Nothing to do when the pipe is full: one byte in it is news enough.
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
}

} // namespace

CliInterrupt::CliInterrupt(QObject *parent) : QObject(parent) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no pipe: Ctrl+C keeps its default action and ends the program at once
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CliInterrupt::OnReadable);
    struct sigaction action {};
    action.sa_handler = &OnSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

CliInterrupt::~CliInterrupt() {
    if (pipe_[0] < 0)
        return;
    std::signal(SIGINT, SIG_DFL);
    writeEnd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void CliInterrupt::OnReadable() {
    char bytes[16];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    if (requested_)
        return;
    requested_ = true;
    emit Interrupted();
}
