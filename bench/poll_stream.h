#pragma once
// A line fully loaded with read polls, as a monitor hears it: CRC-valid requests of ten
// registers and their replies back to back, to slaves 1 to 3, the values varying.

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::uint8_t> PollStream(std::size_t bytes);
