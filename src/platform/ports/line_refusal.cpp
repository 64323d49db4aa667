/*
 * Tells pseudo-terminals from other devices by device number, and lets a refused line setting
 * block opening for the others alone.
 */
#include "platform/ports/line_refusal.h"

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

bool IsPseudoTerminalDevice(unsigned major, unsigned minor) {
    const bool bsd = major == 2 || major == 3;
    const bool multiplexer = major == 5 && minor == 2;
    const bool unix98 = major >= 128 && major <= 143;
    return bsd || multiplexer || unix98;
}

#ifdef Q_OS_LINUX
bool IsPseudoTerminal(DeviceHandle handle) {
    struct stat status {};
    // A failed fstat or a handle that is no character device answers false, so refused settings
    // then keep the port closed.
    if (::fstat(handle, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    return IsPseudoTerminalDevice(major(status.st_rdev), minor(status.st_rdev));
}
#else
bool IsPseudoTerminal(DeviceHandle) {
    return false;
}
#endif

bool RefusalKeepsPortClosed(const LineRefusals &refused, bool pseudoTerminal) {
    return refused.Any() && !pseudoTerminal;
}
