// The text side of search: the needle, lowercasing for matching, occurrence counts and the
// snippets shown around a match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sessions {

inline constexpr std::size_t kSnippetCharsBefore = 49;
inline constexpr std::size_t kSnippetCharsAfter = 96;

// Replaces `out` with the full Unicode lowercase mapping of `text` (valid UTF-8). One character
// may become several (U+0130 becomes "i" and U+0307), and a capital sigma ending a word becomes a
// final sigma. ASCII text takes a byte-wise path.
void lowercase_into(std::string_view text, std::string& out);

// Replaces `out` with a form of `text` (valid UTF-8) that holds exactly the occurrences of any
// ASCII needle that the lowercased text holds: ASCII letters lowered, the two characters whose
// lowercase holds ASCII (U+0130 and the Kelvin sign) mapped, every other character copied. It
// takes one pass, where the full mapping has to look at every non-ASCII character.
void ascii_match_form_into(std::string_view text, std::string& out);

// The query with white space removed at both ends, then lowercased.
std::string make_needle(std::string_view query);

// The number of non-overlapping occurrences of `needle` (not empty) in `haystack`, left to right.
std::uint64_t count_occurrences(std::string_view haystack, std::string_view needle);

// The snippet of `text` around the first occurrence of `needle` in its lowercased form: up to 49
// characters before the match character and the needle's length plus 96 from it, counted in
// characters of `text` as written, white space collapsed to single spaces, and "…" on each side
// where the text goes on.
std::string make_snippet(std::string_view text, std::string_view needle);

}  // namespace sessions
