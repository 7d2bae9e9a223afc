#include "path-search/src/lib/walk/glob.h"

#include <cstddef>

namespace pathsearch {
namespace {

// The three outcomes of a partial match. ABORT_ALL ends every enclosing "*" loop at once
// (the text ran out, so no later split point can match either); ABORT_TO_STARSTAR ends the
// loops of single stars up to the nearest "**", which may still skip a "/".
enum class Wild { kMatch, kNoMatch, kAbortAll, kAbortToStarStar };

struct Cursor {
  std::string_view s;
  unsigned char at(std::size_t i) const {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
  }
};

bool in_named_class(std::string_view name, unsigned char c, bool& known) {
  known = true;
  auto is = [&](std::string_view n) { return name == n; };
  if (is("alnum"))
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (is("alpha")) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (is("blank")) return c == ' ' || c == '\t';
  if (is("cntrl")) return c < 0x20 || c == 0x7f;
  if (is("digit")) return c >= '0' && c <= '9';
  if (is("graph")) return c > 0x20 && c < 0x7f;
  if (is("lower")) return c >= 'a' && c <= 'z';
  if (is("print")) return c >= 0x20 && c < 0x7f;
  if (is("punct")) {
    return c > 0x20 && c < 0x7f &&
           !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
  }
  if (is("space")) return c == ' ' || (c >= '\t' && c <= '\r');
  if (is("upper")) return c >= 'A' && c <= 'Z';
  if (is("xdigit")) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  known = false;
  return false;
}

// One bracket expression starting at p (pattern[p] == '['). On return p is at its closing
// "]". Returns kMatch / kNoMatch for the byte t, or kAbortAll for a class that never closes.
Wild match_class(const Cursor& pat, std::size_t& p, unsigned char t) {
  unsigned char pc = pat.at(++p);
  if (pc == '^') pc = '!';
  const bool negated = pc == '!';
  if (negated) pc = pat.at(++p);
  unsigned char prev = 0;
  bool matched = false;
  do {
    if (pc == 0) return Wild::kAbortAll;
    if (pc == '\\') {
      pc = pat.at(++p);
      if (pc == 0) return Wild::kAbortAll;
      if (t == pc) matched = true;
    } else if (pc == '-' && prev != 0 && pat.at(p + 1) != 0 && pat.at(p + 1) != ']') {
      pc = pat.at(++p);
      if (pc == '\\') {
        pc = pat.at(++p);
        if (pc == 0) return Wild::kAbortAll;
      }
      if (t <= pc && t >= prev) matched = true;
      pc = 0;  // a range cannot start a further range
    } else if (pc == '[' && pat.at(p + 1) == ':') {
      const std::size_t start = p + 2;
      std::size_t q = start;
      while (pat.at(q) != 0 && pat.at(q) != ']') ++q;
      if (pat.at(q) == 0) return Wild::kAbortAll;
      if (q == start || pat.at(q - 1) != ':') {
        // No ":]": the "[" is an ordinary member.
        pc = '[';
        if (t == pc) matched = true;
      } else {
        bool known = false;
        if (in_named_class(pat.s.substr(start, q - 1 - start), t, known)) matched = true;
        if (!known) return Wild::kAbortAll;
        p = q;
        pc = 0;
      }
    } else if (t == pc) {
      matched = true;
    }
    prev = pc;
    pc = pat.at(++p);
  } while (pc != ']');
  if (matched == negated || t == '/') return Wild::kNoMatch;
  return Wild::kMatch;
}

Wild dowild(const Cursor& pat, std::size_t p, const Cursor& txt, std::size_t t) {
  for (; p < pat.s.size(); ++t, ++p) {
    unsigned char pc = pat.at(p);
    unsigned char tc = txt.at(t);
    if (t >= txt.s.size() && pc != '*') return Wild::kAbortAll;
    switch (pc) {
      case '\\':
        pc = pat.at(++p);
        if (tc != pc || p >= pat.s.size()) return Wild::kNoMatch;
        continue;
      default:
        if (tc != pc) return Wild::kNoMatch;
        continue;
      case '?':
        if (tc == '/') return Wild::kNoMatch;
        continue;
      case '[': {
        const Wild w = match_class(pat, p, tc);
        if (w != Wild::kMatch) return w;
        continue;
      }
      case '*':
        break;
    }
    // A run of stars.
    bool match_slash = false;
    if (pat.at(++p) == '*') {
      const bool after_slash = p < 2 || pat.at(p - 2) == '/';
      while (pat.at(++p) == '*') {
      }
      const unsigned char next = pat.at(p);
      if (after_slash &&
          (p >= pat.s.size() || next == '/' || (next == '\\' && pat.at(p + 1) == '/'))) {
        // "**/" may match no folder at all: try the rest right here first.
        if (next == '/' && dowild(pat, p + 1, txt, t) == Wild::kMatch) return Wild::kMatch;
        match_slash = true;
      }
    }
    if (p >= pat.s.size()) {
      // A trailing "**" takes everything; a trailing "*" only what has no further "/".
      if (!match_slash && txt.s.find('/', t) != std::string_view::npos) return Wild::kNoMatch;
      return Wild::kMatch;
    }
    if (!match_slash && pat.at(p) == '/') {
      // "*/" takes the rest of this path segment.
      const std::size_t slash = txt.s.find('/', t);
      if (slash == std::string_view::npos) return Wild::kNoMatch;
      t = slash;
      // The loop's step moves both cursors past the slash.
      continue;
    }
    for (;;) {
      if (t >= txt.s.size()) break;
      tc = txt.at(t);
      if (!is_glob_special(static_cast<char>(pat.at(p)))) {
        // Skip ahead to the next occurrence of the literal that follows the star.
        const unsigned char want = pat.at(p);
        while (t < txt.s.size() && (match_slash || txt.at(t) != '/')) {
          if (txt.at(t) == want) break;
          ++t;
        }
        if (t >= txt.s.size() || txt.at(t) != want) return Wild::kNoMatch;
        tc = want;
      }
      const Wild m = dowild(pat, p, txt, t);
      if (m != Wild::kNoMatch) {
        if (!match_slash || m != Wild::kAbortToStarStar) return m;
      } else if (!match_slash && tc == '/') {
        return Wild::kAbortToStarStar;
      }
      ++t;
    }
    return Wild::kAbortAll;
  }
  return t < txt.s.size() ? Wild::kNoMatch : Wild::kMatch;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  return dowild(Cursor{pattern}, 0, Cursor{text}, 0) == Wild::kMatch;
}

}  // namespace pathsearch
