// What tests read of the large-read gate's inner state (large_read_gate.h): how many permits it
// gave, how many readers held one at once, how many wait for one now. Production code does not
// include this header.
#pragma once

#include <cstddef>

namespace sessions::large_read_gate_for_tests {

struct Counts {
  std::size_t taken = 0;         // permits given so far
  std::size_t peak_holders = 0;  // the most holders at once (1 when the gate works)
  std::size_t waiting = 0;       // threads waiting for the permit now
};
Counts counts();

}  // namespace sessions::large_read_gate_for_tests
