#pragma once
// Our side of the line, driven as the tester window drives it but without the window: the
// production serial component opened as Com1, the real tick timers, the transactions of the
// MODBUS engine, and hosts that keep the frame labels' texts and answer Abort to a dialog.

#include "fake_link_host.h"

#include "modbus/engine_host.h"
#include "modbus/master_session.h"
#include "platform/ports/qt_com_port.h"

#include <QString>
#include <chrono>
#include <cstdint>

class EngineMaster : public EngineHost {
public:
    // The watchdog ticks at the window's start interval, the tester's default response delay.
    explicit EngineMaster(std::chrono::milliseconds responseDelay = std::chrono::milliseconds{10});
    ~EngineMaster() override;

    // Com1 leads to this device from now on (written to the settings file of the current
    // XDG_CONFIG_HOME, which must be a private one).
    static bool MapCom1(const QString &device);

    // The port's baud rate; the reply time is computed at it.
    void SetBaud(std::int32_t baud) { port_.SetBaud(baud); }
    // Low-latency reads, asked of the driver at the opening.
    void SetLowLatency(bool on) { session_.Link().SetLowLatency(on); }
    bool Open(); // true when the port is online
    void Close();
    MasterSession &Session() { return session_; }
    // One ReadRegister from slave 1.
    bool Read(std::uint16_t reg, std::uint16_t &value);

    // EngineHost
    void SetLabelSend(const QString &text) override { labelSend_ = text; }
    void SetLabelReceive(const QString &text) override { labelReceive_ = text; }
    CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode) override;

private:
    QtComPort port_;
    FakeLinkHost linkHost_;
    MasterSession session_{port_, linkHost_, *this};
    QString labelSend_;
    QString labelReceive_;
};
