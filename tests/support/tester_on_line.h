#pragma once
// The tester as the user has it: the real window, offscreen, with the production serial
// component and timers, its Com1 mapped to a pseudo-terminal in a settings location of its own.
// The error dialog answers from a script and is recorded; any other modal box is recorded and
// dismissed.

#include "command_rig.h"
#include "port_map.h"

#include "platform/ports/qt_com_port.h"

#include <QSignalSpy>

class TesterOnLine {
public:
    // Com1 is the given device; Com8 a device that does not exist.
    explicit TesterOnLine(const QString &com1Device) {
        MapComPorts({{1, com1Device}, {8, home.Path() + QStringLiteral("/absent")}});
        window = std::make_unique<TSerialsetup>(&port);
        window->SetBeeper([] {});
        window->SetErrorDialog([this](const QString &message, ErrorDialogMode mode) {
            dialogs << QStringLiteral("%1|%2").arg(int(mode)).arg(message);
            return choices.isEmpty() ? Abort : choices.takeFirst();
        });
    }
    ~TesterOnLine() {
        if (window->Session().Link().Online())
            window->Session().Link().Close();
    }

    // Shown and filled from the (empty) stored settings, with the given response delay.
    bool Show(std::chrono::milliseconds responseDelay) {
        window->show();
        if (!QTest::qWaitForWindowActive(window.get()))
            return false;
        Control<QLineEdit>(*window, "RESPONSE")->setText(QString::number(responseDelay.count()));
        return true;
    }

    // Clicks the button without moving the focus; the command has run when this returns.
    void Press(Button button) { ButtonOf(*window, button)->click(); }

    TemporaryConfigHome home; // first: nothing below sees the user's settings
    QtComPort port;
    ModalBoxWatcher boxes;
    QSignalSpy sent{&port, &ComPort::Transmitted};
    std::unique_ptr<TSerialsetup> window;
    QStringList dialogs;         // "mode|message" of each error dialog
    QList<CheckOutcome> choices; // the user's answers to the error dialog; Abort once used up
};
