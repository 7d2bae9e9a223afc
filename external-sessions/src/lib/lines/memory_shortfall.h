// Work that turns an allocation that failed into a diagnostic (a file or a line that cannot be
// held) notes it here, on its own thread. A pool that ran that work beside other workers, which
// held memory of their own meanwhile, then runs it again alone (worker_pool.h): what one worker
// can hold by itself is never a diagnostic because others were busy.
#pragma once

namespace sessions {

void note_memory_shortfall() noexcept;

// Whether the calling thread noted a shortfall since it last asked; the note is cleared.
bool take_memory_shortfall() noexcept;

}  // namespace sessions
