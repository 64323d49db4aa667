/*
 * Puts an open serial device into the kernel's RS485 mode through two ioctls and gives it back its
 * earlier settings afterwards. KernelDirection reads the settings, writes changed ones and reads
 * them again; the saved earlier settings double as the mark that the mode is on. Where the system
 * is not Linux, both requests answer ENOTTY, so Engage ends in its refusal path.
 */
#include "platform/ports/rs485_direction.h"

#include <cerrno>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

#ifdef __linux__

int IoctlRs485Driver::Get(Rs485Config &config) {
    serial_rs485 raw{};
    if (::ioctl(fd_, TIOCGRS485, &raw) != 0)
        return errno;
    config.flags = raw.flags;
    config.delayRtsBeforeSend = raw.delay_rts_before_send;
    config.delayRtsAfterSend = raw.delay_rts_after_send;
    return 0;
}

int IoctlRs485Driver::Set(const Rs485Config &config) {
    serial_rs485 raw{};
    raw.flags = config.flags;
    raw.delay_rts_before_send = config.delayRtsBeforeSend;
    raw.delay_rts_after_send = config.delayRtsAfterSend;
    return ::ioctl(fd_, TIOCSRS485, &raw) == 0 ? 0 : errno;
}

#else

int IoctlRs485Driver::Get(Rs485Config &) {
    return ENOTTY;
}

int IoctlRs485Driver::Set(const Rs485Config &) {
    return ENOTTY;
}

#endif

// Forgets the saved settings without writing them back, so Restore has to come first while the old
// device is still open.
void KernelDirection::Reset() {
    previous_.reset();
    refused_ = false;
}

bool KernelDirection::Engage(Rs485Driver &driver) {
    if (previous_)
        return true;
    if (refused_)
        return false;
    Rs485Config before;
    if (driver.Get(before) != 0) {
        refused_ = true;
        return false;
    }
    // RTS high while the frame goes out and low at once after its last stop bit, so the
    // converter lets go of the bus before the reply begins.
    Rs485Config wanted = before;
    // Other flag bits stay as the driver had them: flags 5 (Enabled, RtsAfterSend) become 3
    // (Enabled, RtsOnSend).
    wanted.flags = (before.flags | rs485::Enabled | rs485::RtsOnSend) & ~rs485::RtsAfterSend;
    wanted.delayRtsBeforeSend = 0;
    wanted.delayRtsAfterSend = 0;
    Rs485Config taken;
    // Success from Set is not enough: a driver may accept the call and drop bits, so the flags are
    // read back.
    const bool accepted = driver.Set(wanted) == 0 && driver.Get(taken) == 0 &&
                          (taken.flags & rs485::Enabled) != 0 &&
                          (taken.flags & rs485::RtsOnSend) != 0;
    if (!accepted) {
        driver.Set(before);
        refused_ = true;
        return false;
    }
    previous_ = before;
    return true;
}

void KernelDirection::Restore(Rs485Driver &driver) {
    if (!previous_)
        return;
    driver.Set(*previous_);
    previous_.reset();
}
