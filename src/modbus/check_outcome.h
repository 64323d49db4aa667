#pragma once
#include <cstdint>

// Result of a reply check or of the communication error dialog.
enum CheckOutcome : std::uint8_t {
    Accepted = 0,    // the reply passed every check, or the user pressed Ignore
    RetryChosen = 1, // the user pressed Retry
    Abort = 3,       // the user pressed Abort
    AutoRetry = 4,   // a counted failure below the threshold: send again without asking
};

// Whether the error dialog offers Ignore.
enum ErrorDialogMode : std::uint8_t {
    IgnoreDisabled = 0,
    IgnoreEnabled = 1,
};
