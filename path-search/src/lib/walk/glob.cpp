// Glob matching in two ways, one after the other, over the tokens a pattern is compiled into
// once.
//
// Backtracking tries the ways of splitting the text between the stars one after another. It is
// the fastest for the patterns found in real ignore files, which it decides in a few steps per
// byte, but some patterns ("**/**/**/x", "*a*a*a*b") make it try exponentially many splits. So it
// runs on a budget of steps proportional to the two lengths together, and when that runs out the
// automaton decides instead.
//
// The automaton reads the text once and carries the set of pattern positions that could have
// been reached so far, 64 to a machine word. It never tries a split twice, so its work is bounded
// by the product of the two lengths, whatever the pattern.
#include "path-search/src/lib/walk/glob.h"

#include <algorithm>
#include <cstddef>

namespace pathsearch {
namespace {

using Op = Glob::Op;
using Token = Glob::Token;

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
  // As git's: without the vertical tab and the form feed that the C library counts.
  if (is("space")) return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  if (is("upper")) return c >= 'A' && c <= 'Z';
  if (is("xdigit")) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  known = false;
  return false;
}

// Builds a class's set of bytes as read_class hands over its members.
struct ClassBuilder {
  Glob::ByteSet& set;

  void add(unsigned char lo, unsigned char hi) {
    for (unsigned c = lo; c <= hi; ++c) set.bits[c / 64] |= std::uint64_t{1} << (c % 64);
  }
  void add_named(std::string_view name) {
    bool known = false;
    for (unsigned c = 0; c < 256; ++c) {
      if (in_named_class(name, static_cast<unsigned char>(c), known)) add(c, c);
    }
  }
  // "/" is never taken.
  void finish(bool negated) {
    if (negated) {
      for (std::uint64_t& w : set.bits) w = ~w;
    }
    set.bits['/' / 64] &= ~(std::uint64_t{1} << ('/' % 64));
  }
};

enum class ClassRead { Ok, Unclosed, UnknownName };

// Reads the bracket expression starting at p (pattern[p] == '[') into `out`; on return p is at
// its closing "]".
ClassRead read_class(const Cursor& pat, std::size_t& p, ClassBuilder out) {
  unsigned char pc = pat.at(++p);
  if (pc == '^') pc = '!';
  const bool negated = pc == '!';
  if (negated) pc = pat.at(++p);
  unsigned char prev = 0;
  do {
    if (pc == 0) return ClassRead::Unclosed;
    if (pc == '\\') {
      pc = pat.at(++p);
      if (pc == 0) return ClassRead::Unclosed;
      out.add(pc, pc);
    } else if (pc == '-' && prev != 0 && pat.at(p + 1) != 0 && pat.at(p + 1) != ']') {
      pc = pat.at(++p);
      if (pc == '\\') {
        pc = pat.at(++p);
        if (pc == 0) return ClassRead::Unclosed;
      }
      if (prev <= pc) out.add(prev, pc);
      pc = 0;  // a range cannot start a further range
    } else if (pc == '[' && pat.at(p + 1) == ':') {
      const std::size_t start = p + 2;
      std::size_t q = start;
      while (pat.at(q) != 0 && pat.at(q) != ']') ++q;
      if (pat.at(q) == 0) return ClassRead::Unclosed;
      if (q == start || pat.at(q - 1) != ':') {
        // No ":]": the "[" is an ordinary member.
        pc = '[';
        out.add(pc, pc);
      } else {
        const std::string_view name = pat.s.substr(start, q - 1 - start);
        bool known = false;
        in_named_class(name, 0, known);
        if (!known) return ClassRead::UnknownName;
        out.add_named(name);
        p = q;
        pc = 0;
      }
    } else {
      out.add(pc, pc);
    }
    prev = pc;
    pc = pat.at(++p);
  } while (pc != ']');
  out.finish(negated);
  return ClassRead::Ok;
}

bool is_star(Op op) {
  return op == Op::Star || op == Op::AnyRun || op == Op::Folders;
}

// ---- Backtracking

// The outcomes of a partial match. AbortAll ends every enclosing star loop at once (the text ran
// out, so no later split point can match either); AbortToStarStar ends the loops of single stars
// up to the nearest "**", which may still skip a "/". GaveUp: the budget ran out.
enum class Wild { Match, NoMatch, AbortAll, AbortToStarStar, GaveUp };

// Star loops nest once per star; deeper patterns go to the automaton, so that a long line of
// stars cannot exhaust the thread's stack.
constexpr int kMaxStarDepth = 32;

// Steps are counted as they are taken and checked at each split point; between two checks at most
// the pattern's length is compared.
struct Backtrack {
  const Token* tok;
  std::size_t n;
  const Glob::ByteSet* classes;
  std::string_view txt;
  std::uint64_t used = 0;
  std::uint64_t allowed = 0;

  Wild from(std::size_t i, std::size_t t, int depth);
};

Wild Backtrack::from(std::size_t i, std::size_t t, int depth) {
  if (used > allowed) return Wild::GaveUp;
  const std::size_t size = txt.size();
  for (; i < n; ++t, ++i) {
    ++used;
    const Token& k = tok[i];
    if (!is_star(k.op)) {
      if (t >= size) return Wild::AbortAll;
      const auto c = static_cast<unsigned char>(txt[t]);
      const bool taken = k.op == Op::Byte  ? c == k.byte
                         : k.op == Op::Any ? c != '/'
                                           : classes[k.at].has(c);
      if (!taken) return Wild::NoMatch;
      continue;
    }
    if (depth >= kMaxStarDepth) return Wild::GaveUp;
    const bool match_slash = k.op != Op::Star;
    if (k.op == Op::Folders) {
      // "**/" may match no folder at all: try the rest right here first.
      const Wild m = from(i + 2, t, depth + 1);
      if (m == Wild::Match || m == Wild::GaveUp) return m;
    }
    ++i;  // the token after the star
    if (i >= n) {
      // A trailing "**" takes everything; a trailing "*" only what has no further "/".
      if (match_slash) return Wild::Match;
      used += size - std::min(t, size);
      return txt.find('/', t) == std::string_view::npos ? Wild::Match : Wild::NoMatch;
    }
    if (!match_slash && tok[i].op == Op::Byte && tok[i].byte == '/') {
      // "*/" takes the rest of this path segment.
      const std::size_t slash = txt.find('/', t);
      used += std::min(slash, size) - std::min(t, size);
      if (slash == std::string_view::npos) return Wild::NoMatch;
      t = slash;
      // The loop's step moves both cursors past the slash.
      continue;
    }
    for (;;) {
      if (t >= size) break;
      if (++used > allowed) return Wild::GaveUp;
      auto tc = static_cast<unsigned char>(txt[t]);
      if (tok[i].op == Op::Byte) {
        // Skip ahead to the next occurrence of the byte that follows the star.
        const unsigned char want = tok[i].byte;
        const std::size_t start = t;
        while (t < size && (match_slash || txt[t] != '/')) {
          if (static_cast<unsigned char>(txt[t]) == want) break;
          ++t;
        }
        used += t - start;
        if (t >= size || static_cast<unsigned char>(txt[t]) != want) return Wild::NoMatch;
        tc = want;
      }
      const Wild m = from(i, t, depth + 1);
      if (m != Wild::NoMatch) {
        if (!match_slash || m != Wild::AbortToStarStar) return m;
      } else if (!match_slash && tc == '/') {
        return Wild::AbortToStarStar;
      }
      ++t;
    }
    return Wild::AbortAll;
  }
  return t < size ? Wild::NoMatch : Wild::Match;
}

// ---- Automaton

// Stays on the stack for the short patterns and paths of everyday ignore files.
template <class T, std::size_t N>
class Scratch {
 public:
  T* get(std::size_t n) {
    if (n <= N) return inline_;
    heap_.resize(n);
    return heap_.data();
  }

 private:
  T inline_[N];
  std::vector<T> heap_;
};

// The automaton's states as bits, 64 to a word: state i is bit i % 64 of word i / 64, and the
// state after the last token (n) accepts.
struct Masks {
  std::size_t words = 0;
  std::uint64_t* skip = nullptr;        // may be left without reading a byte: "*", "**"
  std::uint64_t* group = nullptr;       // "**" of "**/": entered, it may skip its "/" too
  std::uint64_t* stay = nullptr;        // stay on any byte: "**"
  std::uint64_t* stay_plain = nullptr;  // stay on any byte but "/": "*"
};

void add(std::uint64_t* set, std::size_t i) {
  set[i / 64] |= std::uint64_t{1} << (i % 64);
}
bool has(const std::uint64_t* set, std::size_t i) {
  return (set[i / 64] >> (i % 64)) & 1;
}

// The states whose token reads the byte c and moves on to the next token.
void advance_on(const Token* tok, const Glob::ByteSet* classes, std::size_t n, unsigned char c,
                std::uint64_t* out, std::size_t words) {
  std::fill(out, out + words, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Token& t = tok[i];
    bool moves = false;
    switch (t.op) {
      case Op::Byte:
        moves = c == t.byte;
        break;
      case Op::Any:
        moves = c != '/';
        break;
      case Op::Class:
        moves = classes[t.at].has(c);
        break;
      case Op::Star:
      case Op::AnyRun:
      case Op::Folders:
        break;
    }
    if (moves) add(out, i);
  }
}

// Adds to `entered` the states reachable without reading a byte from the states just entered and
// from those that stayed: past a star, and, from a "**/" just entered (not from one that has
// read bytes, which must end them with "/"), past the whole "**/". Chains of such moves are short
// (a "**/" right after another was collapsed, and two star runs never stand side by side), so
// this takes a few rounds.
void close_over_skips(const Masks& m, std::uint64_t* entered, const std::uint64_t* stayed,
                      std::uint64_t& steps) {
  for (bool grew = true; grew;) {
    grew = false;
    std::uint64_t carry1 = 0, carry2 = 0;
    for (std::size_t w = 0; w < m.words; ++w) {
      ++steps;
      const std::uint64_t one = (entered[w] | stayed[w]) & m.skip[w];
      const std::uint64_t two = entered[w] & m.group[w];
      const std::uint64_t to = (one << 1) | carry1 | (two << 2) | carry2;
      carry1 = one >> 63;
      carry2 = two >> 62;
      grew = grew || (to & ~entered[w]) != 0;
      entered[w] |= to;
    }
  }
}

// Runs the automaton over `text`, all states at once, 64 to a machine word. Which states move on
// a byte is worked out once per distinct byte of the text, so the work is at most the number of
// tokens times the number of distinct bytes, plus a few word operations per byte.
bool run(const Token* tok, const Glob::ByteSet* classes, std::size_t n, std::string_view text,
         std::uint64_t& steps) {
  Masks m;
  m.words = n / 64 + 1;
  const std::size_t words = m.words;
  Scratch<std::uint64_t, 32> masks_storage;
  std::uint64_t* mem = masks_storage.get(7 * words);
  std::fill(mem, mem + 7 * words, 0);
  m.skip = mem;
  m.group = mem + words;
  m.stay = mem + 2 * words;
  m.stay_plain = mem + 3 * words;
  std::uint64_t* cur = mem + 4 * words;
  std::uint64_t* entered = mem + 5 * words;
  std::uint64_t* stayed = mem + 6 * words;
  for (std::size_t i = 0; i < n; ++i) {
    ++steps;
    const Op op = tok[i].op;
    if (op == Op::Star || op == Op::AnyRun || op == Op::Folders) add(m.skip, i);
    if (op == Op::Folders) add(m.group, i);
    if (op == Op::AnyRun || op == Op::Folders) add(m.stay, i);
    if (op == Op::Star) add(m.stay_plain, i);
  }
  // The advance masks of the bytes seen so far; slot 0 means not worked out yet.
  std::uint16_t slot_of[256] = {};
  std::size_t slots = 0;
  Scratch<std::uint64_t, 256> advance_storage;
  std::uint64_t* advance = advance_storage.get(std::min<std::size_t>(256, text.size()) * words);

  add(entered, 0);
  close_over_skips(m, entered, stayed, steps);
  std::copy(entered, entered + words, cur);
  // A "**" at the end takes whatever is left once it is reached.
  const bool open_end = n > 0 && tok[n - 1].op == Op::AnyRun;
  for (const char ch : text) {
    if (open_end && has(cur, n - 1)) return true;
    const auto c = static_cast<unsigned char>(ch);
    if (slot_of[c] == 0) {
      steps += n;
      advance_on(tok, classes, n, c, advance + slots * words, words);
      slot_of[c] = static_cast<std::uint16_t>(++slots);
    }
    const std::uint64_t* moves = advance + (slot_of[c] - 1) * words;
    std::uint64_t carry = 0;
    bool alive = false;
    for (std::size_t w = 0; w < words; ++w) {
      ++steps;
      const std::uint64_t moving = cur[w] & moves[w];
      entered[w] = (moving << 1) | carry;
      carry = moving >> 63;
      stayed[w] = cur[w] & (m.stay[w] | (c == '/' ? 0 : m.stay_plain[w]));
      alive = alive || (entered[w] | stayed[w]) != 0;
    }
    if (!alive) return false;
    close_over_skips(m, entered, stayed, steps);
    for (std::size_t w = 0; w < words; ++w) cur[w] = entered[w] | stayed[w];
  }
  return has(cur, n);
}

}  // namespace

common::Result<Glob> Glob::compile(std::string_view pattern) {
  // A "**/" right after another adds nothing, and a "**/" followed by "**" is that "**": so
  // "**/**/**/x" compiles like "**/x".
  Glob g;
  g.pattern_size_ = pattern.size();
  std::vector<Token>& tok = g.tokens_;
  tok.reserve(pattern.size());
  auto push = [&](Op op, unsigned char byte, std::size_t at) {
    tok.push_back(Token{op, byte, static_cast<std::uint32_t>(at)});
  };
  auto after_folders = [&] { return tok.size() >= 2 && tok[tok.size() - 2].op == Op::Folders; };
  const Cursor pat{pattern};
  const std::size_t size = pattern.size();
  std::size_t p = 0;
  while (p < size) {
    const unsigned char c = pat.at(p);
    if (c == '*') {
      const std::size_t first = p;
      while (p < size && pat.at(p) == '*') ++p;
      // "**" is special only right after "/" or at the start, and only before "/" or the end.
      const bool folders = p - first >= 2 && (first == 0 || pat.at(first - 1) == '/');
      const bool escaped_slash = pat.at(p) == '\\' && pat.at(p + 1) == '/';
      if (folders && (p == size || escaped_slash)) {
        if (after_folders()) tok.resize(tok.size() - 2);
        push(Op::AnyRun, 0, 0);  // an escaped "/" follows as a byte of its own
      } else if (folders && pat.at(p) == '/') {
        if (!after_folders()) {
          push(Op::Folders, 0, 0);
          push(Op::Byte, '/', 0);
        }
        ++p;
      } else {
        push(Op::Star, 0, 0);
      }
    } else if (c == '?') {
      push(Op::Any, 0, 0);
      ++p;
    } else if (c == '[') {
      g.classes_.emplace_back();
      switch (read_class(pat, p, ClassBuilder{g.classes_.back()})) {
        case ClassRead::Ok:
          break;
        case ClassRead::Unclosed:
          return common::Failure("unclosed character class; missing ']'");
        case ClassRead::UnknownName:
          return common::Failure("invalid character class name");
      }
      push(Op::Class, 0, g.classes_.size() - 1);
      ++p;
    } else if (c == '\\') {
      if (p + 1 >= size) return common::Failure("dangling '\\'");
      push(Op::Byte, pat.at(p + 1), 0);
      p += 2;
    } else {
      push(Op::Byte, c, 0);
      ++p;
    }
  }
  tok.shrink_to_fit();
  g.classes_.shrink_to_fit();
  return g;
}

bool Glob::match_automaton(std::string_view text, std::uint64_t& steps) const {
  return run(tokens_.data(), classes_.data(), tokens_.size(), text, steps);
}

bool Glob::match_counting(std::string_view text, std::uint64_t& steps) const {
  Backtrack b{tokens_.data(), tokens_.size(), classes_.data(), text};
  b.allowed = glob_backtrack_budget(pattern_size_, text.size());
  const Wild w = b.from(0, 0, 0);
  steps += b.used;
  if (w != Wild::GaveUp) return w == Wild::Match;
  return match_automaton(text, steps);
}

bool Glob::match(std::string_view text) const {
  std::uint64_t steps = 0;
  return match_counting(text, steps);
}

}  // namespace pathsearch
