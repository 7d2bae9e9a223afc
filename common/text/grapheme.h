// Extended grapheme clusters: where they begin in a sequence of code points.
#pragma once

#include <cstdint>

namespace text {

// Takes the code points of one text in order and tells which of them begin a cluster. A text is
// cut into units by keeping the code points that begin one.
class ClusterBreaks {
 public:
  // Whether `cp`, the next code point, begins a cluster (the first code point always does).
  bool begins_cluster(char32_t cp);

 private:
  std::int32_t state_ = 0;  // the break algorithm's state across calls
  char32_t prev_ = 0;
  bool first_ = true;
};

}  // namespace text
