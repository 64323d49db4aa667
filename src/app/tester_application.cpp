#include "app/tester_application.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>

TesterApplication::TesterApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TesterApplication::notify(QObject *receiver, QEvent *event) {
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &failure) {
        message = QString::fromLocal8Bit(failure.what());
    } catch (...) {
        message = tr("Unknown failure");
    }
    // A further failure of an event served while the box is open stacks no second box: the
    // program ends as soon as the first one is dismissed.
    if (failureBoxOpen_)
        return true;
    failureBoxOpen_ = true;
    ApplicationException(message);
}

QString TesterApplication::FailureText(const QString &message) {
    return QStringLiteral("EXCEPTION ERROR : ") + message + QStringLiteral(" Program Aborted !");
}

void TesterApplication::ApplicationException(const QString &message) {
    QMessageBox::critical(QApplication::activeWindow(), tr("Error"), FailureText(message));
    std::fflush(nullptr);
    std::_Exit(FailureExitStatus);
}
