#pragma once
// The player mode: plays a planned conversation onto a new pseudo-terminal in bursts, as a USB
// adapter hands a listener what it heard, and logs every frame it played as a JSON line. It is
// a bus for a monitor to listen to, and the check that the monitor never sends: any byte it
// receives fails the run.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// How long the player waits for a listener to open its line by default (--listener-wait-ms).
inline constexpr std::chrono::milliseconds DefaultListenerWait{10'000};

// Makes link a symbolic link to the line's path, to be removed when the program ends.
using LinkMaker = std::function<void(const std::string &link, const std::string &target)>;

// args without the program's name, "--play" among them. The exit status: 0 played and nothing
// received, 2 bad command line, 3 bytes received, 4 nobody opened the line within
// --listener-wait-ms, 1 other failures.
int RunPlayer(const std::vector<std::string> &args, const LinkMaker &makeLink);

} // namespace sim
