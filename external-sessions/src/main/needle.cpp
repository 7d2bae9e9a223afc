#include "external-sessions/src/main/needle.h"

#include <utility>

#include "external-sessions/src/main/snippet.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sessions {
namespace {

constexpr std::string_view kCapitalIWithDot = "\u0130";  // lowercases to "i" and U+0307
constexpr std::string_view kKelvinSign = "\u212a";       // lowercases to "k"

bool is_upper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_letter(unsigned char c) {
  return is_upper(c) || (c >= 'a' && c <= 'z');
}
unsigned char fold(unsigned char c) {
  return is_upper(c) ? static_cast<unsigned char>(c | 0x20) : c;
}

bool equal_without_case(const char* text, std::string_view needle) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (fold(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(needle[i])) {
      return false;
    }
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the bytes at `p` (at least one of them before `end`) start something that can stand for
// a needle character other than as itself: a \u escape of a printable ASCII character or of one
// of the two characters whose lowercase is ASCII, or those two characters written out.
bool is_disguise(const char* p, const char* end) {
  std::string_view rest(p, static_cast<std::size_t>(end - p));
  if (rest.starts_with(kCapitalIWithDot) || rest.starts_with(kKelvinSign)) return true;
  if (rest.size() < 6 || rest[0] != '\\' || rest[1] != 'u') return false;
  int value = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    int digit = hex_digit(rest[i]);
    if (digit < 0) return false;
    value = value * 16 + digit;
  }
  return (value >= 0x20 && value < 0x7F) || value == 0x130 || value == 0x212A;
}

// The first place at or after `p` where a disguise may start: a reverse solidus before a "u", or
// the first two bytes of U+0130 or U+212A; `end` when there is none.
const char* next_disguise(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i u = _mm_set1_epi8('u');
  const __m128i c4 = _mm_set1_epi8(static_cast<char>(0xC4));
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(0xB0));
  const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
  const __m128i x84 = _mm_set1_epi8(static_cast<char>(0x84));
  for (; end - p >= 17; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i escape = _mm_and_si128(_mm_cmpeq_epi8(a, backslash), _mm_cmpeq_epi8(next, u));
    const __m128i dotted = _mm_and_si128(_mm_cmpeq_epi8(a, c4), _mm_cmpeq_epi8(next, b0));
    const __m128i kelvin = _mm_and_si128(_mm_cmpeq_epi8(a, e2), _mm_cmpeq_epi8(next, x84));
    const int bits = _mm_movemask_epi8(_mm_or_si128(escape, _mm_or_si128(dotted, kelvin)));
    if (bits != 0) return p + __builtin_ctz(static_cast<unsigned>(bits));
  }
#endif
  for (; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == 0xC4 || c == 0xE2) return p;
  }
  return end;
}

bool holds_special_character(std::string_view text) {
  return text.find(kCapitalIWithDot) != std::string_view::npos ||
         text.find(kKelvinSign) != std::string_view::npos;
}

}  // namespace

std::size_t find_without_case(std::string_view haystack, std::string_view needle,
                              std::size_t from) {
  const std::size_t m = needle.size();
  const std::size_t n = haystack.size();
  if (from > n || m > n - from) return std::string_view::npos;
  const char* h = haystack.data();
  const auto first = static_cast<unsigned char>(needle[0]);
  const auto last = static_cast<unsigned char>(needle[m - 1]);
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen candidate positions at a time: the first and the last byte of the needle must both
  // match (letters with the case bit set on both sides), then the bytes between are compared.
  const __m128i first_v = _mm_set1_epi8(static_cast<char>(first));
  const __m128i last_v = _mm_set1_epi8(static_cast<char>(last));
  const __m128i first_case = _mm_set1_epi8(is_letter(first) ? 0x20 : 0);
  const __m128i last_case = _mm_set1_epi8(is_letter(last) ? 0x20 : 0);
  for (; i + m - 1 + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
    const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_case), first_v),
                                       _mm_cmpeq_epi8(_mm_or_si128(b, last_case), last_v));
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits)); bits != 0;
         bits &= bits - 1) {
      std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
      if (m <= 2 || equal_without_case(h + at + 1, needle.substr(1, m - 2))) return at;
    }
  }
#endif
  for (; i + m <= n; ++i) {
    if (fold(static_cast<unsigned char>(h[i])) == first && equal_without_case(h + i, needle)) {
      return i;
    }
  }
  return std::string_view::npos;
}

Needle::Needle(std::string text) : text_(std::move(text)) {
  ascii_ = true;
  plain_ = true;
  for (char c : text_) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) ascii_ = false;
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\' || c == '/') plain_ = false;
  }
}

bool Needle::may_hold(std::string_view line) const {
  if (!plain_) return true;
  const char* p = line.data();
  const char* end = p + line.size();
  for (const char* q = next_disguise(p, end); q != end; q = next_disguise(q + 1, end)) {
    if (is_disguise(q, end)) return true;
  }
  return find_without_case(line, text_) != std::string_view::npos;
}

std::uint64_t Needle::count_in(std::string_view message, std::string& scratch) const {
  std::string_view haystack = message;
  if (!ascii_) {
    lowercase_into(message, scratch);
    return count_occurrences(scratch, text_);
  }
  if (holds_special_character(message)) {
    ascii_match_form_into(message, scratch);
    return count_occurrences(scratch, text_);
  }
  std::uint64_t count = 0;
  for (std::size_t at = find_without_case(haystack, text_); at != std::string_view::npos;
       at = find_without_case(haystack, text_, at + text_.size())) {
    ++count;
  }
  return count;
}

}  // namespace sessions
