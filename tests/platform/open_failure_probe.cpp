// Opens COM1 once, as whatever user runs it, and prints the cause of a failure: run by
// test_open_failure as an unprivileged user.

#include "platform/ports/port_open_error.h"
#include "platform/ports/qt_com_port.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    QtComPort port;
    port.SetComNumber(1);
    try {
        port.SetOpen(true);
    } catch (const PortOpenError &error) {
        std::fputs(qPrintable(error.Cause()), stdout);
        return 2;
    }
    return 0;
}
