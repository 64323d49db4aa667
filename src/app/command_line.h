#pragma once
// The window program's command line: --help and --version, and nothing the program does not
// know. A technician asks for the version on a console, so those two need no window system.

#include <QStringList>
#include <optional>

// Answers --help or --version on standard output and returns the exit status, or nothing when
// the program is to open its window. Call it before the application object exists: it makes a
// short-lived core application of its own, which needs no display.
std::optional<int> AnswerInformationOptions(int argc, char *argv[]);

// Once the application object has taken the window system's own options (-platform, -style,
// ...) out of the arguments, anything left that is not ours is an error: the message and a hint
// go to standard error and the exit status is returned. --help-all, which lists those options
// as well, is answered here, and ends the program. Nothing when the window is to open.
std::optional<int> CheckRemainingOptions(const QStringList &arguments);
