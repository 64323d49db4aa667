#pragma once
// The tester's side of a pseudo-terminal line: the production serial component opened as Com1,
// its data-available event bound to the reception buffer, the real tick timers, the link's
// message boxes recorded and the error dialog answered by a scripted user.

#include "engine_harness.h"
#include "fake_link_host.h"
#include "modbus/master_session.h"
#include "platform/ports/qt_com_port.h"
#include "port_map.h"
#include "scripted_user.h"

#include <QString>
#include <chrono>

// The production serial component, counting the bytes taken from it, whether the loop
// announced them or a wait on the port alone brought them.
class CountingComPort : public QtComPort {
public:
    std::uint8_t TakeByte() override {
        const std::uint8_t byte = QtComPort::TakeByte();
        ++taken;
        return byte;
    }
    void TakeBytes(std::span<std::uint8_t> into) override {
        QtComPort::TakeBytes(into);
        taken += static_cast<qint64>(into.size());
    }
    qint64 taken = 0;
};

class PtyMaster {
public:
    // A session of its own; the port is opened at once.
    PtyMaster(std::chrono::milliseconds responseDelay, QList<Choice> choices = {});
    ~PtyMaster();
    PtyMaster(const PtyMaster &) = delete;
    PtyMaster &operator=(const PtyMaster &) = delete;

    CountingComPort port;
    FakeLinkHost linkHost;
    ScriptedUser user;
    UserHost engineHost{user};
    MasterSession session{port, linkHost, engineHost};
    int transmitted = 0; // frames handed to the line
    // Bytes taken from the line, in a transaction or not.
    qint64 Received() const { return port.taken; }
};
