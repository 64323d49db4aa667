// The tester as the program runs it, with a hand on the mouse: presses Read Register and, while
// the command waits, the window's close box. Prints what it saw on standard output; the exit
// status is the program's own.
//
//     close-probe reply   close while the command waits for the reply
//     close-probe pause   a first Read, then a second one, closed while it pauses to reopen

#include "command_rig.h"

#include "app/startup.h"
#include "app/tester_application.h"
#include "modbus/master_session.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::chrono::milliseconds PollInterval{2};
constexpr std::chrono::milliseconds HangBound{30000};
constexpr int HungStatus = 98;

void Say(const QString &line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

TSerialsetup *TesterWindow() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<TSerialsetup *>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

class Hand : public QObject {
public:
    explicit Hand(bool closeInPause) : closeInPause_(closeInPause) {
        connect(&poll_, &QTimer::timeout, this, &Hand::Look);
        poll_.start(PollInterval);
        QTimer::singleShot(HangBound, this, [] {
            Say(QStringLiteral("hung"));
            std::_Exit(HungStatus);
        });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            Say(QStringLiteral("quit %1 ms after the close").arg(sinceClose_.elapsed()));
        });
    }

private:
    void Look() {
        DismissBox();
        TSerialsetup *window = TesterWindow();
        if (!window || closed_)
            return;
        if (PressDue(*window)) {
            ++presses_;
            QMetaObject::invokeMethod(Control<QPushButton>(*window, "TestCom"), &QPushButton::click,
                                      Qt::QueuedConnection);
            return;
        }
        if (window->CommandRunning() && CloseDue(*window)) {
            closed_ = true;
            Say(QStringLiteral("closing while the command waits"));
            sinceClose_.start();
            PressCloseBox(*window);
        }
    }

    // The second Read of the pause case once the first has been answered.
    bool PressDue(const TSerialsetup &window) const {
        if (presses_ == 0)
            return true;
        return closeInPause_ && presses_ == 1 && !window.CommandRunning() &&
               !Control<QLabel>(window, "Label_receive")->text().isEmpty();
    }

    bool CloseDue(const TSerialsetup &window) const {
        if (closeInPause_)
            return presses_ == 2 && !window.Session().Link().Online();
        return window.Session().Link().Online() &&
               !Control<QLabel>(window, "Label_send")->text().isEmpty();
    }

    static void DismissBox() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        auto *box = qobject_cast<QMessageBox *>(modal);
        Say(QStringLiteral("box: %1 %2").arg(modal->windowTitle(), box ? box->text() : QString()));
        modal->close();
    }

    const bool closeInPause_;
    QTimer poll_;
    QElapsedTimer sinceClose_;
    int presses_ = 0;
    bool closed_ = false;
};

} // namespace

int main(int argc, char *argv[]) {
    TesterApplication application(argc, argv);
    SetApplicationTitle();
    const bool closeInPause = argc > 1 && qstrcmp(argv[1], "pause") == 0;
    Hand hand(closeInPause);
    const int status = RunTester();
    Say(QStringLiteral("exit %1").arg(status));
    return status;
}
