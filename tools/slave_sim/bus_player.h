#pragma once
// The player mode: plays a planned conversation onto a new pseudo-terminal in bursts, as a USB
// adapter hands a listener what it heard, and logs every frame it played as a JSON line. It is
// a bus for a monitor to listen to, and the check that the monitor never sends: any byte it
// receives fails the run.

#include <string>
#include <vector>

namespace sim {

// args without the program's name, "--play" among them. The exit status: 0 played and nothing
// received, 2 bad command line, 3 bytes received, 4 nobody opened the line in time, 1 other
// failures.
int RunPlayer(const std::vector<std::string> &args);

} // namespace sim
