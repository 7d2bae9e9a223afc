// Large reads one at a time: a worker that holds a transcript line or a whole file longer than
// kLargeReadBytes holds the process's one permit for it, so large reads by several workers at
// once do not multiply the memory one of them costs (the bytes, and the parser's buffers or the
// value made of them, which the holder lets go of before the permit).
#pragma once

#include <cstddef>

namespace sessions {

inline constexpr std::size_t kLargeReadBytes = std::size_t{1} << 20;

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
