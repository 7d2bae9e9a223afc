// Extended grapheme clusters: where they begin in a sequence of code points, and the one
// character that stands for each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The character that stands for the cluster of `first` followed by `rest`: the first character
// of the cluster's composed form (NFC). "e" + U+0301 gives U+00E9, as "é" stored precomposed
// does; "e" + U+0302 + U+0323 gives U+1EC7 (the marks are put in canonical order first).
char32_t composed_first(char32_t first, std::u32string_view rest);

// Whether `cp`, alone in its cluster, is known to be its own unit without looking it up: the CJK
// ideographs and the Hangul syllables, the bulk of many names.
inline bool alone_composed(char32_t cp) {
  return (cp >= 0x3400 && cp < 0xA000) || (cp >= 0xAC00 && cp < 0xD7A4);
}

// Cuts one text into clusters and reduces each to its unit (composed_first). The unit of a
// cluster is appended to `out` when the cluster begins and settled when it ends: a cluster of
// ASCII characters only is never touched again (it needs no composing), so its unit may be
// replaced by the caller while the cluster is open.
class ClusterUnits {
 public:
  // Takes the next code point; returns whether it begins a cluster.
  bool push(char32_t cp, std::u32string& out) {
    if (!breaks_.begins_cluster(cp)) {
      extend(cp);
      return false;
    }
    if (open_) settle(out);  // leaves open_ and compose_ false
    out.push_back(cp);
    if (cp >= 0x80 && !alone_composed(cp)) open_ = compose_ = true;
    return true;
  }
  // Settles the last cluster: call once, after the text's last code point.
  void finish(std::u32string& out) {
    if (open_) settle(out);
  }

 private:
  void extend(char32_t cp);
  void settle(std::u32string& out);

  ClusterBreaks breaks_;
  std::u32string rest_;  // the open cluster's code points after its first
  // The open cluster may compose into another first character: it holds a character outside
  // ASCII (other than an alone_composed one alone).
  bool compose_ = false;
  bool open_ = false;  // compose_, or the cluster has more than one code point: settle it
};

}  // namespace text
