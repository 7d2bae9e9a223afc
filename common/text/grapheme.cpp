#include "common/text/grapheme.h"

#include <utf8proc.h>

namespace text {

bool ClusterBreaks::begins_cluster(char32_t cp) {
  // The first code point is not handed to the algorithm: there is nothing to break from.
  const bool begins =
      first_ || utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(prev_),
                                                 static_cast<utf8proc_int32_t>(cp), &state_);
  first_ = false;
  prev_ = cp;
  return begins;
}

}  // namespace text
