// Ctrl+C, Ctrl+Break and the console's close box on Windows. The console runs the handler on a
// thread of its own: it only records the event and queues the news to the loop. Closing the
// console ends the process once the handler returns, so for that the handler waits (within the
// few seconds Windows allows) until the program has printed its summary and is done.

#include "app/cli/cli_interrupt.h"

#include <QMetaObject>
#include <atomic>
#include <csignal>
#include <windows.h>

namespace {

std::atomic<CliInterrupt *> listener{nullptr};
std::atomic<int> caught{0};
HANDLE finished = nullptr;

// The Unix numbers the exit status is made of: an interruption from the keyboard is SIGINT's
// 130, the console going away SIGTERM's 143.
int SignalFor(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    CliInterrupt *interrupt = listener.load();
    if (!interrupt)
        return FALSE;
    int expected = 0;
    if (!caught.compare_exchange_strong(expected, SignalFor(event)))
        return FALSE; // a second one: the default action ends the program at once
    QMetaObject::invokeMethod(
        interrupt, [interrupt] { interrupt->Poll(); }, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(finished, 4500);
    return TRUE;
}

} // namespace

CliInterrupt::CliInterrupt(QObject *parent) : QObject(parent) {
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    caught = 0;
    listener = this;
    Catch(SIGINT);
}

// A program started with Ctrl+C ignored (start /b, a service) goes on through it;
// SetConsoleCtrlHandler with no handler tells whether that was so only by changing it, so the one
// handler covers all.
void CliInterrupt::Catch(int signal) {
    if (SetConsoleCtrlHandler(&OnConsoleEvent, TRUE))
        caught_.push_back(signal);
}

void CliInterrupt::Restore() {
    if (!caught_.empty())
        SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
    caught_.clear();
}

CliInterrupt::~CliInterrupt() {
    listener = nullptr;
    if (finished)
        SetEvent(finished);
    Restore();
}

void CliInterrupt::OnReadable() {
    const int first = caught.load();
    if (Requested() || first == 0)
        return;
    signal_ = first;
    emit Interrupted();
}
