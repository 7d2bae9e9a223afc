// Ignore files: the compiled matcher (indexed look-ups, literal heads, suffix shortcuts) decides
// every path as a slow reference does that follows the gitignore rules directly: each line is one
// pattern, the last pattern that matches decides, and a glob is matched by a plain recursive
// reading of its bytes against the bytes of the path.
//
// No pattern may make matching slow: the glob matcher's steps stay within a small multiple of the
// pattern's length times the path's, and a whole ignore file decides one path within a few
// milliseconds of CPU time (a hostile line in a repository's ignore file must not stall a walk).
//
// Input: the ignore file, a NUL byte, then paths one per line ("/" at the end marks a folder).
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "path-search/src/lib/walk/gitignore.h"
#include "path-search/src/lib/walk/glob_for_tests.h"

namespace {

using pathsearch::IgnoreFile;
using pathsearch::IgnoreMatch;

struct RefPattern {
  std::string glob;
  bool negated = false;
  bool dir_only = false;
  bool anchored = false;  // holds a "/" (other than a trailing one): matched on the whole path
};

// Trailing spaces go unless the last one is escaped by "\".
std::string_view trim_trailing_spaces(std::string_view s) {
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
    } else if (s[i] == '\\') {
      if (++i == s.size()) return s;
      last_space = std::string_view::npos;
    } else {
      last_space = std::string_view::npos;
    }
  }
  return last_space == std::string_view::npos ? s : s.substr(0, last_space);
}

std::vector<RefPattern> reference_patterns(std::string_view file) {
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  std::vector<RefPattern> out;
  std::size_t start = 0;
  while (start <= file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    line = trim_trailing_spaces(line);
    RefPattern p;
    if (line.starts_with("!")) {
      p.negated = true;
      line.remove_prefix(1);
    }
    if (line.ends_with("/")) {
      p.dir_only = true;
      line.remove_suffix(1);
    }
    p.anchored = line.find('/') != std::string_view::npos;
    if (line.starts_with("/")) line.remove_prefix(1);
    if (line.empty()) continue;
    p.glob = std::string(line);
    out.push_back(std::move(p));
  }
  return out;
}

bool in_class_name(std::string_view name, unsigned char c, bool& known) {
  known = true;
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > 0x20 && c < 0x7F;
  if (name == "alnum") return upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7F;
  if (name == "digit") return digit;
  if (name == "graph") return graph;
  if (name == "lower") return lower;
  if (name == "print") return graph || c == ' ';
  if (name == "punct") return graph && !upper && !lower && !digit;
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  known = false;
  return false;
}

// Matches the class that starts at p[i] == '[' against the byte c. Sets `next` to the index after
// the closing "]"; false with next == npos for a malformed class.
bool match_class(std::string_view p, std::size_t i, unsigned char c, std::size_t& next) {
  next = std::string_view::npos;
  ++i;
  bool negated = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
    negated = true;
    ++i;
  }
  bool matched = false;
  int prev = -1;  // the last single byte, the start of a possible range
  bool first = true;
  while (true) {
    if (i >= p.size()) return false;
    unsigned char pc = static_cast<unsigned char>(p[i]);
    if (pc == ']' && !first) break;
    first = false;
    if (pc == '\\') {
      if (++i >= p.size()) return false;
      pc = static_cast<unsigned char>(p[i]);
      if (c == pc) matched = true;
      prev = pc;
    } else if (pc == '-' && prev >= 0 && i + 1 < p.size() && p[i + 1] != ']') {
      unsigned char hi = static_cast<unsigned char>(p[++i]);
      if (hi == '\\') {
        if (++i >= p.size()) return false;
        hi = static_cast<unsigned char>(p[i]);
      }
      if (c >= prev && c <= hi) matched = true;
      prev = -1;
    } else if (pc == '[' && i + 1 < p.size() && p[i + 1] == ':') {
      const std::size_t close = p.find(']', i + 2);
      if (close == std::string_view::npos) return false;
      if (close < i + 3 || p[close - 1] != ':') {
        // Not a "[:name:]": the "[" is a plain byte.
        if (c == '[') matched = true;
        prev = '[';
      } else {
        bool known = false;
        if (in_class_name(p.substr(i + 2, close - 1 - (i + 2)), c, known)) matched = true;
        if (!known) return false;
        i = close;
        prev = -1;
      }
    } else {
      if (c == pc) matched = true;
      prev = pc;
    }
    ++i;
  }
  next = i + 1;
  return matched != negated && c != '/';
}

// Glob match with path semantics: "*", "?" and classes stop at "/"; a "**" between slashes or at
// an end of the pattern crosses them. Each question below is decided once per (pattern position,
// text position) and remembered (-1 unknown, 0 no, 1 yes), so that repeated stars cannot make the
// reference itself take exponential time.
struct Glob {
  std::string_view p, t;
  std::vector<signed char> memo;  // glob() answers, then star() answers

  Glob(std::string_view pattern, std::string_view text)
      : p(pattern), t(text), memo(2 * (p.size() + 1) * (t.size() + 1), -1) {}

  signed char& remembered(bool for_star, std::size_t pi, std::size_t ti) {
    return memo[((for_star ? p.size() + 1 : 0) + pi) * (t.size() + 1) + ti];
  }

  // Does p[pi..] match t[ti..]?
  bool glob(std::size_t pi, std::size_t ti) {
    signed char& known = remembered(false, pi, ti);
    if (known < 0) known = decide(pi, ti) ? 1 : 0;
    return known == 1;
  }

  // The star run that starts at `pi` has taken t[..ti): may it take more, or stop here so that
  // p[after..] matches t[ti..]?
  bool star(std::size_t pi, std::size_t after, bool cross, std::size_t ti) {
    signed char& known = remembered(true, pi, ti);
    if (known < 0) {
      known = glob(after, ti) ||
                      (ti < t.size() && (cross || t[ti] != '/') && star(pi, after, cross, ti + 1))
                  ? 1
                  : 0;
    }
    return known == 1;
  }

  bool decide(std::size_t pi, std::size_t ti) {
    if (pi == p.size()) return ti == t.size();
    const char pc = p[pi];
    if (pc == '*') {
      std::size_t after = pi;
      while (after < p.size() && p[after] == '*') ++after;
      const bool cross = after - pi >= 2 && (pi == 0 || p[pi - 1] == '/') &&
                         (after == p.size() || p[after] == '/' || p.substr(after, 2) == "\\/");
      // "a/**/b" also matches "a/b".
      if (cross && after < p.size() && p[after] == '/' && glob(after + 1, ti)) return true;
      return star(pi, after, cross, ti);
    }
    if (ti >= t.size()) return false;
    const unsigned char c = static_cast<unsigned char>(t[ti]);
    if (pc == '?') return c != '/' && glob(pi + 1, ti + 1);
    if (pc == '[') {
      std::size_t next = 0;
      return match_class(p, pi, c, next) && glob(next, ti + 1);
    }
    if (pc == '\\') {
      return pi + 1 < p.size() && static_cast<unsigned char>(p[pi + 1]) == c &&
             glob(pi + 2, ti + 1);
    }
    return static_cast<unsigned char>(pc) == c && glob(pi + 1, ti + 1);
  }
};

bool glob(std::string_view p, std::string_view t) {
  return Glob(p, t).glob(0, 0);
}

// Like git, a pattern's literal head (the bytes before its first special character) is compared
// on its own and the glob starts after it, so a "**" right after the head counts as standing at
// the start of the pattern.
bool matches(const RefPattern& p, std::string_view text) {
  const std::size_t head = p.glob.find_first_of("*?[\\");
  if (head == std::string::npos) return p.glob == text;
  if (text.substr(0, head) != std::string_view(p.glob).substr(0, head)) return false;
  return glob(std::string_view(p.glob).substr(head), text.substr(head));
}

IgnoreMatch reference_match(const std::vector<RefPattern>& patterns, std::string_view path,
                            bool is_dir) {
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns.rbegin(); it != patterns.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (matches(*it, it->anchored ? path : base)) {
      return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

// A relative path as the walk produces it: non-empty names joined by single slashes.
bool well_formed(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  return path.find("//") == std::string_view::npos;
}

// CPU time of the calling thread: the machine's load does not count.
std::int64_t thread_cpu_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Generous for an instrumented build: the slowest inputs found match in under two milliseconds
// there.
constexpr std::int64_t kMatchBudgetNs = 5'000'000;

// Whether `match` stays within the budget. A run over it is repeated, and only one that is over
// it every time counts: a shared machine can charge a thread for time it did not compute (a
// preempted virtual CPU), while a match that is really slow is slow every time.
template <class F>
bool within_budget(F&& match) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::int64_t start = thread_cpu_ns();
    match();
    if (thread_cpu_ns() - start <= kMatchBudgetNs) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view file, paths;
  if (!fuzz::split_input(data, size, file, paths)) return 0;
  // Long inputs slow every run down without reaching new code.
  if (file.size() > 512 || paths.size() > 512) return 0;

  const IgnoreFile compiled(file);
  const std::vector<RefPattern> reference = reference_patterns(file);
  FUZZ_CHECK(compiled.size() == reference.size());
  while (!paths.empty()) {
    const std::size_t nl = paths.find('\n');
    std::string_view path = paths.substr(0, nl);
    paths.remove_prefix(nl == std::string_view::npos ? paths.size() : nl + 1);
    const bool is_dir = path.ends_with("/");
    if (is_dir) path.remove_suffix(1);
    if (!well_formed(path) || path.find('\0') != std::string_view::npos) continue;
    IgnoreMatch decided = IgnoreMatch::None;
    FUZZ_CHECK(within_budget([&] { decided = compiled.match(path, is_dir); }));
    FUZZ_CHECK(decided == reference_match(reference, path, is_dir));
    // Each whole glob on its own, against the reference and within its bound on steps; the
    // automaton alone too, which Glob::match only needs for the hardest patterns.
    for (const RefPattern& p : reference) {
      const bool expected = glob(p.glob, path);
      const std::uint64_t bound = 8 * (p.glob.size() + 1) * (path.size() + 1);
      std::uint64_t steps = 0;
      FUZZ_CHECK(pathsearch::GlobForTests::match(p.glob, path, steps) == expected);
      FUZZ_CHECK(steps <= bound);
      steps = 0;
      FUZZ_CHECK(pathsearch::GlobForTests::match_automaton(p.glob, path, steps) == expected);
      FUZZ_CHECK(steps <= bound);
    }
  }
  return 0;
}
