// What search looks for, and the quick tests that spare it most of the work on lines and
// messages that cannot hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sessions {

class Needle {
 public:
  // `text`: the trimmed, lowercased query, not empty.
  explicit Needle(std::string text);

  const std::string& text() const { return text_; }

  // Whether a message of this transcript line (its raw JSON text) may hold the needle: false only
  // when none can, so the line needs no entry built, only its parse. For a needle of printable
  // ASCII without the characters that JSON may escape (quotation mark, reverse solidus, solidus),
  // a message holds it only where the line holds it written out, up to case, unless the line
  // writes a letter as a \u escape or holds one of the two characters whose lowercase is ASCII
  // (U+0130, U+212A); such lines always count as may-hold, as do all lines for other needles.
  bool may_hold(std::string_view line) const;

  // The number of non-overlapping occurrences of the needle in the lowercased `message`, left to
  // right. An ASCII needle is counted in one pass over the message without a lowercased copy
  // (`scratch` holds one only for the rare message that needs it).
  std::uint64_t count_in(std::string_view message, std::string& scratch) const;

 private:
  std::string text_;
  bool ascii_ = false;  // the needle is ASCII
  bool plain_ = false;  // ... and printable, without '"', '\\' and '/'
};

// The position of the first occurrence of `needle` (lowercase ASCII, not empty) in `haystack` at
// or after `from`, ASCII letters of the haystack compared without case; npos when there is none.
std::size_t find_without_case(std::string_view haystack, std::string_view needle,
                              std::size_t from = 0);

}  // namespace sessions
