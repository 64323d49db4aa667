#pragma once
// A tester window over a scripted serial component and hand-driven timers, in a settings
// location of its own, with its beeps counted and its modal boxes dismissed and recorded.

#include "app/line_settings_form.h"
#include "app/serial.h"
#include "link/link_timers.h"
#include "link/port_control.h"
#include "manual_tick_timer.h"
#include "modal_box_watcher.h"
#include "scripted_com_port.h"
#include "settings/comm_settings.h"
#include "settings_file.h"
#include "window_controls.h"

#include <QTest>
#include <memory>

class WindowUnderTest {
public:
    // settingsText, when given, is the settings file as it stands before the first showing.
    explicit WindowUnderTest(const QByteArray &settingsText = {}) {
        if (!settingsText.isEmpty())
            WriteSettingsFile(settingsText);
        auto *timers =
            new LinkTimers(new ManualTickTimer, new ManualTickTimer, new ManualTickTimer);
        window = std::make_unique<TSerialsetup>(&port, timers);
        window->SetBeeper([this] { ++beeps; });
    }

    // Shows the window and waits until it is the active window, as the message loop would.
    bool ShowActive() {
        window->show();
        return QTest::qWaitForWindowActive(window.get());
    }

    // Lets queued work (the entry checks) run, and waits until every box is gone and the
    // activation is back with the window that is still shown.
    static void Settle() {
        QTest::qWait(30);
        const bool settled = QTest::qWaitFor(
            [] {
                if (QApplication::activeModalWidget())
                    return false;
                for (QWidget *window : QApplication::topLevelWidgets())
                    if (qobject_cast<TSerialsetup *>(window) && window->isVisible() &&
                        !window->isActiveWindow())
                        return false;
                return true;
            },
            5000);
        if (!settled)
            qWarning("a box stayed open or the window did not get the activation back");
    }

    TemporaryConfigHome home; // first, so the window's store never sees the user's settings
    ScriptedComPort port;
    ModalBoxWatcher boxes;
    int beeps = 0;
    std::unique_ptr<TSerialsetup> window;
};

// A settings file with the given [SETUP] lines.
inline QByteArray SetupSection(const QByteArray &lines) {
    return "[SETUP]\n" + lines;
}
