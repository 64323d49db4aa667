/*
 * Puts the engine's frame texts into two borrowed labels and passes communication errors to the
 * installed dialog; with none installed, the answer is Abort without asking quiet_.
 */
#include "app/window_engine_host.h"

#include <QLabel>

WindowEngineHost::WindowEngineHost(QLabel &sent, QLabel &received, std::function<bool()> quiet)
    : sent_(sent), received_(received), quiet_(std::move(quiet)) {}

void WindowEngineHost::SetLabelSend(const QString &text) {
    sent_.setText(text);
}

void WindowEngineHost::SetLabelReceive(const QString &text) {
    received_.setText(text);
}

CheckOutcome WindowEngineHost::ShowCommError(const QString &message, ErrorDialogMode mode) {
    return errorDialog_ && !quiet_() ? errorDialog_(message, mode) : Abort;
}
