#include "external-sessions/src/lib/search/snippet.h"

#include <string.h>  // memmem

#include <cstdint>
#include <cstring>

#include "common/text/lowercase.h"
#include "common/text/utf8.h"
#include "common/text/white_space.h"

namespace sessions {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool is_ascii(std::string_view text) {
  return text::ascii_prefix_length(text) == text.size();
}

// The byte offset in `text` of the character whose lowercase piece holds byte `lower_offset` of
// the lowercased text. Each character lowercases on its own to a piece of the same length as in
// context (the one context rule, final sigma, swaps two letters of equal length).
std::size_t offset_as_written(std::string_view text, std::size_t lower_offset) {
  std::size_t lowered = 0;
  std::string piece;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    std::size_t length = 1;
    if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
      ++pos;
    } else {
      pos += text::decode(text, pos).length;
      lowercase_into(text.substr(at, pos - at), piece);
      length = piece.size();
    }
    if (lowered + length > lower_offset) return at;
    lowered += length;
  }
  return text.size();
}

}  // namespace

void lowercase_into(std::string_view text, std::string& out) {
  // On ASCII text the match form is the lowercase text.
  if (is_ascii(text)) {
    ascii_match_form_into(text, out);
  } else {
    out = text::to_lower(text);
  }
}

void ascii_match_form_into(std::string_view text, std::string& out) {
  // Eight bytes at a time, capitals lowered with bit tricks. Only a text that holds U+0130 or
  // U+212A needs the careful loop below; a non-ASCII text is searched for them afterwards, which
  // keeps this loop free of per-byte tests.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  out.resize(text.size());
  const char* from = text.data();
  char* to = out.data();
  std::size_t i = 0;
  std::uint64_t seen = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, from + i, 8);
    seen |= w;
    std::uint64_t low7 = w & ~kHigh;
    std::uint64_t above_z = low7 + kOnes * (0x7F - 'Z');  // high bit set where > 'Z'
    std::uint64_t from_a = low7 + kOnes * (0x80 - 'A');   // high bit set where >= 'A'
    std::uint64_t capital = (from_a ^ above_z) & ~w & kHigh;
    w |= capital >> 2;  // 0x80 >> 2 == 0x20, the case bit
    std::memcpy(to + i, &w, 8);
  }
  for (; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(from[i]);
    seen |= c;
    to[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  if ((seen & kHigh) == 0) return;
  if (text.find("\u0130") == std::string_view::npos &&
      text.find("\u212a") == std::string_view::npos) {
    return;
  }
  out.clear();
  for (i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (text.substr(i, 2) == "\u0130") {
      out += "i\u0307";
      ++i;
    } else if (text.substr(i, 3) == "\u212a") {
      out += 'k';
      i += 2;
    } else {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
  }
}

std::string make_needle(std::string_view query) {
  std::string needle;
  lowercase_into(text::trim(query), needle);
  return needle;
}

std::uint64_t count_occurrences(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  std::uint64_t count = 0;
  const char* p = haystack.data();
  const char* end = haystack.data() + haystack.size();
  while (static_cast<std::size_t>(end - p) >= needle.size()) {
    const void* hit = memmem(p, static_cast<std::size_t>(end - p), needle.data(), needle.size());
    if (hit == nullptr) break;
    ++count;
    p = static_cast<const char*>(hit) + needle.size();
  }
  return count;
}

std::string make_snippet(std::string_view text, std::string_view needle) {
  std::string lower;
  lowercase_into(text, lower);
  std::size_t found = lower.find(needle);
  // Callers pass a text in which the needle occurs; anything else gets the window at the start.
  if (found == std::string::npos) found = 0;
  std::size_t match =
      lower.size() == text.size() && is_ascii(text) ? found : offset_as_written(text, found);

  std::size_t start = match;
  for (std::size_t n = 0; n < kSnippetCharsBefore && start > 0; ++n) {
    --start;
    while (start > 0 && text::is_continuation_byte(text[start])) --start;
  }
  std::size_t end = match;
  std::size_t window = text::char_count(needle) + kSnippetCharsAfter;
  for (std::size_t n = 0; n < window && end < text.size(); ++n) {
    ++end;
    while (end < text.size() && text::is_continuation_byte(text[end])) ++end;
  }

  std::string snippet;
  if (start > 0) snippet += kEllipsis;
  bool first = true;
  text::for_each_word(text.substr(start, end - start), [&](std::string_view word) {
    if (!first) snippet += ' ';
    snippet += word;
    first = false;
  });
  if (end < text.size()) snippet += kEllipsis;
  return snippet;
}

}  // namespace sessions
