#pragma once
#include <stdexcept>

// A settings store that cannot be read or written. Raised, never swallowed: the program-wide
// failure handler reports it.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
