// A second program on a device, for test_open_failure, run as whatever user runs it:
//   (no arguments)     opens COM1 once and prints the cause of a failure;
//   open DEVICE        the same for DEVICE;
//   hold DEVICE        opens DEVICE as the tester does (lock file, TIOCEXCL) and holds it;
//   exclusive DEVICE   opens DEVICE with open() and TIOCEXCL alone, as programs without
//                      lock files do, and holds it.
// A holder prints "held" once the device is its own and keeps it until its input ends.

#include "platform/ports/port_open_error.h"
#include "platform/ports/qt_com_port.h"

#include <QCoreApplication>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int OpenOnce(QtComPort &port) {
    try {
        port.SetOpen(true);
    } catch (const PortOpenError &error) {
        std::fputs(qPrintable(error.Cause()), stdout);
        return 2;
    }
    return 0;
}

int HoldUntilInputEnds() {
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

int HoldExclusively(const char *device) {
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        std::perror(device);
        return 1;
    }
    const int status = HoldUntilInputEnds();
    ::close(fd);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"exclusive")
        return HoldExclusively(argv[2]);
    QtComPort port;
    port.SetComNumber(1);
    if (argc > 2)
        port.SetDeviceOverride(QString::fromLocal8Bit(argv[2]));
    const int status = OpenOnce(port);
    if (mode != u"hold" || status != 0)
        return status;
    return HoldUntilInputEnds();
}
