#include "external-sessions/src/lib/search/needle.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/text/utf8.h"
#include "external-sessions/src/lib/search/snippet.h"

// The scans below take 32 bytes at a time in the compiler's portable vector types. On x86-64
// Linux each is built twice, for AVX2 and for the baseline (two SSE2 halves), and each scan runs
// the build the processor runs best.
#if defined(__x86_64__) && defined(__linux__)
#define HAS_AVX2_BUILD 1
#define AVX2_BUILD __attribute__((target("avx2")))
#else
#define HAS_AVX2_BUILD 0
#endif
// The helpers that take and give blocks are inlined into each build, so no block crosses a call
// (the compilers warn that passing one would differ between the two builds).
#define BLOCK_HELPER inline __attribute__((always_inline))
#pragma GCC diagnostic ignored "-Wpsabi"

namespace sessions {
namespace {

constexpr std::string_view kCapitalIWithDot = "\u0130";  // lowercases to "i" and U+0307
constexpr std::string_view kKelvinSign = "\u212a";       // lowercases to "k"

constexpr std::size_t kBlock = 32;
using Block = unsigned char __attribute__((vector_size(kBlock)));
using Mask = signed char __attribute__((vector_size(kBlock)));  // what comparing blocks gives

BLOCK_HELPER Block load(const char* p) {
  Block b;
  std::memcpy(&b, p, sizeof b);
  return b;
}
BLOCK_HELPER Block splat(unsigned char c) {
  Block b;
  std::memset(&b, c, sizeof b);
  return b;
}
BLOCK_HELPER bool any(Mask m) {
  std::uint64_t w[kBlock / 8];
  std::memcpy(w, &m, sizeof w);
  return (w[0] | w[1] | w[2] | w[3]) != 0;
}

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

// The needle's first and last bytes, compared thirty-two positions at a time: an ASCII letter
// matches in either case by setting the case bit on both sides. Blocks are made only in the
// builds (their constructors are inlined there too), once before the loops.
struct Ends {
  Block first;
  Block last;
  Block first_case;
  Block last_case;
  BLOCK_HELPER explicit Ends(std::string_view needle)
      : first(splat(static_cast<unsigned char>(needle.front()))),
        last(splat(static_cast<unsigned char>(needle.back()))),
        first_case(splat(is_letter(static_cast<unsigned char>(needle.front())) ? 0x20 : 0)),
        last_case(splat(is_letter(static_cast<unsigned char>(needle.back())) ? 0x20 : 0)) {}
  // Positions i of the block at `p` where the needle may start.
  BLOCK_HELPER Mask at(const char* p, std::size_t m) const {
    return ((load(p) | first_case) == first) & ((load(p + m - 1) | last_case) == last);
  }
};

// Calls check(j) on the positions j of [from, n) that marks(p + i) flags among the 2 * kBlock
// positions from i, a round at a time, until one returns true; marks reads up to `reach` bytes
// past the last position of its round. The last round is moved back to end at the last byte, so
// only the `reach` positions after it are checked one by one.
template <class Marks, class Check>
BLOCK_HELPER bool scan_rounds(const char* p, std::size_t from, std::size_t n, std::size_t reach,
                              const Marks& marks, Check&& check) {
  constexpr std::size_t kRound = 2 * kBlock;
  std::size_t i = from;
  if (n - from >= kRound + reach) {
    const std::size_t last = n - kRound - reach;
    for (;;) {
      if (any(marks(p + i))) {
        for (std::size_t j = i; j < i + kRound; ++j) {
          if (check(j)) return true;
        }
      }
      if (i == last) break;
      i = std::min(i + kRound, last);
    }
    i += kRound;
  }
  for (; i < n; ++i) {
    if (check(i)) return true;
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the bytes at `p` (before `end`) start something that can stand for a needle character
// other than as itself: a \u escape of a printable ASCII character or of one of the two characters
// whose lowercase is ASCII, or those two characters written out.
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

bool holds_special_character(std::string_view text) {
  return text.find(kCapitalIWithDot) != std::string_view::npos ||
         text.find(kKelvinSign) != std::string_view::npos;
}

// Whether the needle may start at position j of the line: written out there, or disguised.
bool may_hold_at(std::string_view line, std::size_t j, std::string_view needle) {
  const auto c = static_cast<unsigned char>(line[j]);
  if (c == '\\' || c == 0xC4 || c == 0xE2) {
    if (is_disguise(line.data() + j, line.data() + line.size())) return true;
  }
  return fold(c) == static_cast<unsigned char>(needle[0]) && j + needle.size() <= line.size() &&
         equal_without_case(line.data() + j, needle);
}

// The marks of plain_needle_in_line: where the needle or a disguise may start. One pass finds
// both: the block at i + 1 pairs each byte with the next ("\u", and the first two bytes of U+0130
// and U+212A).
struct NeedleOrDisguise {
  Ends ends;
  std::size_t m;
  Block backslash;
  Block u;
  Block c4;
  Block b0;
  Block e2;
  Block x84;
  BLOCK_HELPER explicit NeedleOrDisguise(std::string_view needle)
      : ends(needle),
        m(needle.size()),
        backslash(splat('\\')),
        u(splat('u')),
        c4(splat(0xC4)),
        b0(splat(0xB0)),
        e2(splat(0xE2)),
        x84(splat(0x84)) {}
  BLOCK_HELPER Mask block(const char* at) const {
    const Block a = load(at);
    const Block next = load(at + 1);
    return ends.at(at, m) | ((a == backslash) & (next == u)) | ((a == c4) & (next == b0)) |
           ((a == e2) & (next == x84));
  }
  BLOCK_HELPER Mask operator()(const char* at) const { return block(at) | block(at + kBlock); }
};

// The marks of find_without_case: where the needle may start.
struct NeedleStarts {
  Ends ends;
  std::size_t m;
  BLOCK_HELPER explicit NeedleStarts(std::string_view needle) : ends(needle), m(needle.size()) {}
  BLOCK_HELPER Mask operator()(const char* at) const {
    return ends.at(at, m) | ends.at(at + kBlock, m);
  }
};

BLOCK_HELPER bool plain_needle_in_line(std::string_view line, std::string_view needle) {
  const std::size_t m = needle.size();
  return scan_rounds(line.data(), 0, line.size(), std::max<std::size_t>(m - 1, 1),
                     NeedleOrDisguise(needle),
                     [&](std::size_t j) { return may_hold_at(line, j, needle); });
}

BLOCK_HELPER std::size_t find_in_blocks(std::string_view haystack, std::string_view needle,
                                        std::size_t from) {
  const std::size_t m = needle.size();
  const std::size_t n = haystack.size();
  if (from > n || m > n - from) return std::string_view::npos;
  const char* h = haystack.data();
  std::size_t found = std::string_view::npos;
  scan_rounds(h, from, n, m - 1, NeedleStarts(needle), [&](std::size_t j) {
    if (j + m > n || !equal_without_case(h + j, needle)) return false;
    found = j;
    return true;
  });
  return found;
}

// The two builds of each scan, each a function of its own (so that the caller of one does not
// pay for setting up the other).
#define SCAN_BUILD __attribute__((noinline))
SCAN_BUILD bool plain_needle_in_line_baseline(std::string_view line, std::string_view needle) {
  return plain_needle_in_line(line, needle);
}
SCAN_BUILD std::size_t find_in_blocks_baseline(std::string_view haystack, std::string_view needle,
                                               std::size_t from) {
  return find_in_blocks(haystack, needle, from);
}
#if HAS_AVX2_BUILD
SCAN_BUILD AVX2_BUILD bool plain_needle_in_line_avx2(std::string_view line,
                                                     std::string_view needle) {
  return plain_needle_in_line(line, needle);
}
SCAN_BUILD AVX2_BUILD std::size_t find_in_blocks_avx2(std::string_view haystack,
                                                      std::string_view needle, std::size_t from) {
  return find_in_blocks(haystack, needle, from);
}
// Worked out as the program starts (a scan before that runs the baseline, which is always right).
const bool processor_has_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
bool use_avx2(ScanBuild build) {
  return build != ScanBuild::Baseline && processor_has_avx2;
}

// The AVX2 build can return with the upper halves of the vector registers in use: the compiler
// does not clear them on every way out. The baseline code that runs next (SSE) then pays for
// merging that state on every vector instruction, which slowed the whole loop over lines by a
// fifth; clearing them after each scan costs one instruction.
__attribute__((target("avx"))) void clear_upper_halves() {
  __builtin_ia32_vzeroupper();
}
template <class Result>
Result after_avx2(Result result) {
  clear_upper_halves();
  return result;
}
#endif

}  // namespace

bool runs_scan_build(ScanBuild build) {
#if HAS_AVX2_BUILD
  if (build == ScanBuild::Avx2) return processor_has_avx2;
#endif
  return build != ScanBuild::Avx2;
}

std::size_t find_without_case(std::string_view haystack, std::string_view needle, std::size_t from,
                              ScanBuild build) {
#if HAS_AVX2_BUILD
  if (use_avx2(build)) return after_avx2(find_in_blocks_avx2(haystack, needle, from));
#endif
  return find_in_blocks_baseline(haystack, needle, from);
}

Needle::Needle(std::string text)
    : text_(std::move(text)),
      ascii_(text::ascii_prefix_length(text_) == text_.size()),
      by_piece_(text_.find('\n') == std::string::npos),
      // U+0130 and U+212A lowercase to an i and a k: only a needle with those letters can meet
      // them.
      meets_special_(text_.find_first_of("ik") != std::string::npos) {
  plain_ = true;
  for (char c : text_) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\' || c == '/') plain_ = false;
  }
}

bool Needle::may_hold(std::string_view line, ScanBuild build) const {
  if (!plain_) return true;
#if HAS_AVX2_BUILD
  if (use_avx2(build)) return after_avx2(plain_needle_in_line_avx2(line, text_));
#endif
  return plain_needle_in_line_baseline(line, text_);
}

std::uint64_t Needle::count_in(std::string_view message, std::string& scratch) const {
  if (!ascii_) {
    lowercase_into(message, scratch);
    return count_occurrences(scratch, text_);
  }
  if (meets_special_ && holds_special_character(message)) {
    ascii_match_form_into(message, scratch);
    return count_occurrences(scratch, text_);
  }
  std::uint64_t count = 0;
  for (std::size_t at = find_without_case(message, text_); at != std::string_view::npos;
       at = find_without_case(message, text_, at + text_.size())) {
    ++count;
  }
  return count;
}

}  // namespace sessions
