/*
 * Checks, decodes, repairs and encodes UTF-8. decode reads one code point at an index and reports
 * its length and whether it is well formed. is_valid_utf8, to_utf8_lossy and to_code_points walk a
 * text with it, and the first two use skip_ascii to jump over ASCII runs eight bytes at a time.
 * append_utf8 writes a code point back.
 */
#include "common/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Index of the first byte at or after i that is not ASCII (s.size() when none). Eight bytes at a
// time: most texts this program checks are ASCII.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // Any byte with its top bit set makes this nonzero; the byte loop below then finds which one.
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Each byte other than a continuation byte counts one, so ill-formed text still gets a count:
  // "\xff\xfe" gives 2.
  for (const char c : s) n += is_continuation_byte(c) ? 0 : 1;
  return n;
}

std::size_t ascii_prefix_length(std::string_view s) {
  return skip_ascii(s, 0);
}

Decoded decode(std::string_view s, std::size_t i) {
  // Requires i < s.size(): s[i] is read unchecked.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need;
  char32_t cp;
  // The range of the second byte depends on the lead byte: it rules out overlong forms,
  // surrogates and values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF never lead a sequence: one ill-formed byte.
    return {kReplacement, 1, false};
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    // A sequence cut short reports the bytes read so far as one subpart: E2 82 at the end gives
    // length 2.
    if (i + len >= s.size()) return {kReplacement, len, false};
    const auto b = static_cast<unsigned char>(s[i + len]);
    const bool in_range = k == 0 ? (b >= lo && b <= hi) : is_continuation_byte(b);
    // The offending byte is not consumed, so the next decode starts at it: ED A0 80 gives three
    // subparts.
    if (!in_range) return {kReplacement, len, false};
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  return {cp, len, true};
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while ((i = skip_ascii(s, i)) < s.size()) {
    const Decoded d = decode(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view s) {
  std::size_t i = skip_ascii(s, 0);
  if (i == s.size()) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  out.append(s.substr(0, i));
  while (i < s.size()) {
    const std::size_t ascii_end = skip_ascii(s, i);
    out.append(s.substr(i, ascii_end - i));
    i = ascii_end;
    if (i == s.size()) break;
    const Decoded d = decode(s, i);
    if (d.valid) {
      out.append(s.substr(i, d.length));
    } else {
      // Each ill-formed subpart becomes one U+FFFD, however many bytes it spans.
      append_utf8(out, kReplacement);
    }
    i += d.length;
  }
  return out;
}

std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode(s, i);
    // Ill-formed subparts come out as U+FFFD, so the result need not encode back to s.
    out.push_back(d.code_point);
    i += d.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form and are written as U+FFFD.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace text
