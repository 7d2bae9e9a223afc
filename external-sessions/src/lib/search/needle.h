// What search looks for: the quick test that spares it most lines, and how it counts the needle
// in messages without building lowercased copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sessions {

// The builds of the byte scans (find_without_case, and the quick test of Needle::may_hold): on
// x86-64 the vector code is built for AVX2 and for the baseline processor, and Best runs the
// one this processor runs best. Tests run each build that runs here.
enum class ScanBuild { Best, Baseline, Avx2 };

// Whether `build` runs on this processor in this build of the program; a build that does not is
// never run (Avx2 then runs the baseline).
bool runs_scan_build(ScanBuild build);

class Needle {
 public:
  // `text`: the trimmed, lowercased query, not empty.
  explicit Needle(std::string text);

  const std::string& text() const { return text_; }

  // Whether a message of this transcript line (its raw JSON text) may hold the needle: false only
  // when none can, so the line needs no entry looked at, only its parse. For a needle of printable
  // ASCII without the characters that JSON may escape (quotation mark, reverse solidus, solidus),
  // a message holds it only where the line holds it written out, up to case, unless the line
  // writes a character as a \u escape of a printable ASCII one or holds one of the two
  // characters whose lowercase is ASCII (U+0130, U+212A); such lines may hold it, as do all lines
  // for other needles.
  bool may_hold(std::string_view line, ScanBuild build = ScanBuild::Best) const;

  // Whether the needle's occurrences in a message's text are those in the pieces it is joined
  // from (entry_text_pieces), counted one by one: so when the needle holds no line feed, the one
  // character that joins them. (Lowercasing a piece alone gives what it gives inside the text:
  // the final sigma looks only at letters around it, and a line feed is none.)
  bool counts_by_piece() const { return by_piece_; }

  // The number of non-overlapping occurrences of the needle in the lowercased `message`, left to
  // right. An ASCII needle is counted in one pass over the message without a lowercased copy
  // (`scratch` holds one only for the rare message that needs it).
  std::uint64_t count_in(std::string_view message, std::string& scratch) const;

 private:
  std::string text_;
  bool ascii_ = false;          // the needle is ASCII
  bool by_piece_ = false;       // the needle holds no line feed
  bool meets_special_ = false;  // ... holds an i or a k
  bool plain_ = false;          // printable ASCII without '"', '\\' and '/'
};

// The position of the first occurrence of `needle` (lowercase ASCII, not empty) in `haystack` at
// or after `from`, ASCII letters of the haystack compared without case; npos when there is none.
std::size_t find_without_case(std::string_view haystack, std::string_view needle,
                              std::size_t from = 0, ScanBuild build = ScanBuild::Best);

}  // namespace sessions
