/*
 * Keeps a per-thread flag that later work sets and a pool reads and clears after each run.
 */
#include "external-sessions/src/lib/lines/memory_shortfall.h"

namespace sessions {
namespace {

thread_local bool noted = false;

}  // namespace

void note_memory_shortfall() noexcept {
  noted = true;
}

bool take_memory_shortfall() noexcept {
  const bool was = noted;
  noted = false;
  return was;
}

}  // namespace sessions
