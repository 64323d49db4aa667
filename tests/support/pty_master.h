#pragma once
// The tester's side of a pseudo-terminal line: the production serial component opened as Com1,
// its data-available event bound to the reception buffer, the real tick timers, the link's
// message boxes recorded and the error dialog answered by a scripted user.

#include "engine_harness.h"
#include "fake_link_host.h"
#include "link_timers.h"
#include "port_map.h"
#include "qt_com_port.h"
#include "scripted_user.h"

#include <QString>
#include <chrono>

class PtyMaster {
public:
    // The engine's module state starts afresh; the port is opened at once.
    PtyMaster(std::chrono::milliseconds responseDelay, QList<Choice> choices = {});
    ~PtyMaster();
    PtyMaster(const PtyMaster &) = delete;
    PtyMaster &operator=(const PtyMaster &) = delete;

    QtComPort port;
    FakeLinkHost linkHost{port};
    ScriptedUser user;
    UserHost engineHost{user};
    LinkTimers timers;
    int transmitted = 0; // frames handed to the line
    qint64 received = 0; // bytes taken from the line, in a transaction or not
};
