#pragma once
// The tester window with its test buttons wired to a scripted slave: every pump of the event
// loop is one tick of each timer, and the slave answers each request through the event loop,
// correctly unless told otherwise. The error dialog and every modal box are recorded.

#include "serial_window_fixture.h"

#include "engine_harness.h"
#include "pump_ticker.h"

#include <QWindow>

// The four test buttons by their handlers' order in the window.
enum class Button { Read, Write06, Write10One, Write10Two };

inline QPushButton *ButtonOf(TSerialsetup &w, Button button) {
    switch (button) {
    case Button::Read:
        return Control<QPushButton>(w, "TestCom");
    case Button::Write06:
        return Control<QPushButton>(w, "testCom2");
    case Button::Write10One:
        return Control<QPushButton>(w, "testcom4");
    case Button::Write10Two:
        return Control<QPushButton>(w, "TestCom3");
    }
    return nullptr;
}

// What a slave that accepts the request sends back: the value read, the request itself for
// 06h, address to quantity for 10h.
inline QByteArray AcceptingReply(const QByteArray &request, std::uint16_t value) {
    switch (static_cast<std::uint8_t>(request.at(1))) {
    case 0x03: {
        QByteArray body = request.left(2);
        body.append(char(2)).append(char(value >> 8)).append(char(value & 0xFF));
        return WithCrc(body);
    }
    case 0x06:
        return request;
    default:
        return WithCrc(request.left(6));
    }
}

// The close box of the window's title bar: the platform's close request, not QWidget::close().
inline void PressCloseBox(QWidget &window) {
    QCloseEvent close;
    QCoreApplication::sendEvent(window.windowHandle(), &close);
}

class CommandRig : public WindowUnderTest {
public:
    explicit CommandRig(const QByteArray &settingsText = {}) : WindowUnderTest(settingsText) {
        for (ManualTickTimer *timer : {Delay(), DelayTimer2(), Watchdog()})
            ticker.Attach(timer);
        ticker.Start();
        window->SetErrorDialog([this](const QString &message, ErrorDialogMode mode) {
            dialogs << QStringLiteral("%1|%2").arg(int(mode)).arg(message);
            return Abort;
        });
        port.onSend = [this](const QByteArray &request) { Answer(request); };
    }

    ManualTickTimer *Delay() const { return Manual(window->Timers()->Delay()); }
    ManualTickTimer *DelayTimer2() const { return Manual(window->Timers()->DelayTimer2()); }
    ManualTickTimer *Watchdog() const { return Manual(window->Timers()->WatchdogTimer()); }

    // Clicks the button without moving the focus, so no field check runs first; the command has
    // run when this returns.
    void Press(Button button) { ButtonOf(*window, button)->click(); }

    bool answering = true;
    std::uint16_t value = 0;                           // what a read returns
    std::function<void(const QByteArray &)> onRequest; // called before the answer is queued
    QStringList dialogs;                               // "mode|message" of each error dialog
    PumpTicker ticker; // destroyed first: no tick reaches a window that is going

private:
    static ManualTickTimer *Manual(TickTimer *timer) {
        return static_cast<ManualTickTimer *>(timer);
    }
    void Answer(const QByteArray &request) {
        if (onRequest)
            onRequest(request);
        if (!answering)
            return;
        const QByteArray echo = window->Session().EchoSuppression() ? request : QByteArray();
        port.Deliver(echo + AcceptingReply(request, value));
    }
};
