#pragma once
// The application object. Its notify() is the program-wide failure handler: any failure that
// escapes an event handler is shown in an error box, and the program ends when the box is
// dismissed.

#include <QApplication>

class TesterApplication : public QApplication {
    Q_OBJECT
public:
    // A failure must not look like success to whoever started the program.
    static constexpr int FailureExitStatus = 3;

    TesterApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // "EXCEPTION ERROR : " + message + " Program Aborted !"
    static QString FailureText(const QString &message);

    // Shows the failure box modally, then ends the process at once: no settings are saved
    // and no further message is shown.
    [[noreturn]] static void ApplicationException(const QString &message);

private:
    bool failureBoxOpen_ = false;
};
