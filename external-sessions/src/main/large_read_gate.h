// Large reads one at a time: a worker that holds a transcript line or a whole file longer than
// kLargeReadBytes holds the process's one permit for it, so large reads by several workers at
// once do not multiply the memory one of them costs (the bytes, and the parser's buffers or the
// value made of them, which the holder lets go of before the permit).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace sessions {

inline constexpr std::size_t kLargeReadBytes = std::size_t{1} << 20;

class LargeReadGate {
 public:
  // Waits until no other holds the permit, and takes it.
  void enter();
  void leave();

  // The gate's accounting: permits given so far, the most holders at once (1 when it works),
  // threads waiting now.
  struct Counts {
    std::size_t taken = 0;
    std::size_t peak_holders = 0;
    std::size_t waiting = 0;
  };
  Counts counts() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t holders_ = 0;
  Counts counts_;
};

// The gate of every large read in the process.
LargeReadGate& large_read_gate();

// A reader's hold on the permit: taken when its read grows large, let go when it is released or
// goes. Moved, never copied.
class LargeReadPermit {
 public:
  LargeReadPermit() noexcept = default;
  LargeReadPermit(LargeReadPermit&& other) noexcept;
  LargeReadPermit& operator=(LargeReadPermit&& other) noexcept;
  LargeReadPermit(const LargeReadPermit&) = delete;
  LargeReadPermit& operator=(const LargeReadPermit&) = delete;
  ~LargeReadPermit() { release(); }

  // Waits for the permit unless it is held already.
  void take();
  void release() noexcept;
  bool held() const noexcept { return held_; }

 private:
  bool held_ = false;
};

}  // namespace sessions
