// What tests read of the descriptor gate's inner state (fd_gate.h), to tell a thread that waits at
// the gate from one that has not got there yet. Production code does not include this header.
#pragma once

#include <cstddef>

namespace platform::fd_gate_for_tests {

// The number of threads waiting at the gate now.
std::size_t waiters();

}  // namespace platform::fd_gate_for_tests
