/*
 * Port signals reach Flash, which lights a lamp and starts its single-shot timer; the timeout
 * reaches Darken. Port and lights are plain pointers, not deleted here, and may be null.
 */
#include "platform/widgets/status_light_controller.h"

#include "platform/ports/com_port.h"
#include "platform/widgets/status_light.h"

StatusLightController::StatusLightController(QObject *parent) : QObject(parent) {
    for (QTimer *timer : {&txOff_, &rxOff_}) {
        timer->setSingleShot(true);
        timer->setInterval(LitTime);
    }
    connect(&txOff_, &QTimer::timeout, this, [this] { Darken(txLight_); });
    connect(&rxOff_, &QTimer::timeout, this, [this] { Darken(rxLight_); });
}

void StatusLightController::SetComPort(ComPort *port) {
    // Without this the old port would go on flashing the lights, and setting the same port again
    // would connect it twice.
    if (port_)
        disconnect(port_, nullptr, this, nullptr);
    port_ = port;
    if (!port_)
        return;
    connect(port_, &ComPort::Transmitted, this, &StatusLightController::PortTransmitted);
    connect(port_, &ComPort::Received, this, &StatusLightController::PortReceived);
}

void StatusLightController::SetMonitoring(bool on) {
    monitoring_ = on;
    if (on)
        return;
    txOff_.stop();
    rxOff_.stop();
    Darken(txLight_);
    Darken(rxLight_);
}

void StatusLightController::PortTransmitted() {
    Flash(txLight_, txOff_);
}

void StatusLightController::PortReceived() {
    Flash(rxLight_, rxOff_);
}

void StatusLightController::Flash(StatusLight *light, QTimer &offTimer) {
    if (!monitoring_ || !light)
        return;
    light->SetLit(true);
    // Starting a running timer restarts it: with bursts 60 ms apart the light stays on until 100
    // ms after the last.
    offTimer.start();
}

void StatusLightController::Darken(StatusLight *light) {
    if (light)
        light->SetLit(false);
}
