#include "platform/ports/low_latency.h"

#include <cerrno>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
static_assert(LowLatencyFlag == ASYNC_LOW_LATENCY);
#endif

LowLatencyOutcome JudgeLowLatency(const LowLatencyAnswers &answers) {
    // A pseudo-terminal refuses the request too (ENOTTY), but the reason worth telling is that
    // it has no driver timing at all.
    if (answers.pseudoTerminal)
        return {LowLatencyState::PseudoTerminal, answers.readError};
    if (answers.readError == ENOTTY || answers.readError == EINVAL)
        return {LowLatencyState::NoSerialSettings, answers.readError};
    if (answers.readError != 0)
        return {LowLatencyState::Refused, answers.readError};
    if (answers.writeError != 0)
        return {LowLatencyState::Refused, answers.writeError};
    if (!answers.kept)
        return {LowLatencyState::Refused, 0};
    return {LowLatencyState::On, 0};
}

#ifdef __linux__

int IoctlSerialFlags::Get(int &flags) {
    serial_struct raw{};
    if (::ioctl(fd_, TIOCGSERIAL, &raw) != 0)
        return errno;
    flags = raw.flags;
    return 0;
}

// The other settings go back as the driver gave them: an unprivileged caller may change only
// the user's flags, and any other difference is refused.
int IoctlSerialFlags::Set(int flags) {
    serial_struct raw{};
    if (::ioctl(fd_, TIOCGSERIAL, &raw) != 0)
        return errno;
    raw.flags = flags;
    return ::ioctl(fd_, TIOCSSERIAL, &raw) == 0 ? 0 : errno;
}

#else

int IoctlSerialFlags::Get(int &) {
    return ENOTTY;
}

int IoctlSerialFlags::Set(int) {
    return ENOTTY;
}

#endif

LowLatencyOutcome LowLatencySwitch::Engage(SerialFlags &driver, bool pseudoTerminal) {
    LowLatencyAnswers answers;
    answers.pseudoTerminal = pseudoTerminal;
    int before = 0;
    answers.readError = driver.Get(before);
    if (answers.readError == 0 && (before & LowLatencyFlag) != 0) {
        answers.kept = true; // set already, by us or by whoever had the port before
        return JudgeLowLatency(answers);
    }
    if (answers.readError == 0 && !pseudoTerminal) {
        answers.writeError = driver.Set(before | LowLatencyFlag);
        int after = 0;
        answers.kept =
            answers.writeError == 0 && driver.Get(after) == 0 && (after & LowLatencyFlag) != 0;
        if (answers.writeError == 0 && !answers.kept)
            driver.Set(before); // taken but not kept: whatever it did is undone
        setByUs_ = answers.kept;
    }
    return JudgeLowLatency(answers);
}

void LowLatencySwitch::Restore(SerialFlags &driver) {
    if (!setByUs_)
        return;
    setByUs_ = false;
    int now = 0;
    if (driver.Get(now) == 0)
        driver.Set(now & ~LowLatencyFlag);
}
