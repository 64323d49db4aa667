#pragma once
// The simulated slave's --help text and its version, the same as the tester's.

namespace sim {

extern const char *const Usage;
extern const char *const Version;

} // namespace sim
