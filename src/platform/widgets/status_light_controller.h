#pragma once
// Drives the transmit and receive lights from the serial component's line activity while
// monitoring is on. A light stays lit for a short while after each burst, so a single frame is
// visible at all; switching monitoring off darkens both at once.

#include <QObject>
#include <QTimer>
#include <chrono>

class ComPort;
class StatusLight;

class StatusLightController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds LitTime{100};

    explicit StatusLightController(QObject *parent = nullptr);

    void SetComPort(ComPort *port);
    void SetTxLight(StatusLight *light) { txLight_ = light; }
    void SetRxLight(StatusLight *light) { rxLight_ = light; }

    void SetMonitoring(bool on);
    bool Monitoring() const { return monitoring_; }

private:
    void PortTransmitted();
    void PortReceived();
    void Flash(StatusLight *light, QTimer &offTimer);
    void Darken(StatusLight *light);

    ComPort *port_ = nullptr;
    StatusLight *txLight_ = nullptr;
    StatusLight *rxLight_ = nullptr;
    bool monitoring_ = false;
    QTimer txOff_;
    QTimer rxOff_;
};
