// Glob matching with the semantics of git's ignore patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.h"

namespace pathsearch {

// A glob compiled once into the tokens that both ways of matching read.
// "?" and "*" never match "/"; "**" matches across "/" when it stands between slashes or at
// either end of the pattern ("**/x", "x/**", "a/**/b"), and is a plain "*" elsewhere.
// "[...]" classes take ranges, "[!...]" / "[^...]" negation and "[:alpha:]"-style names;
// "\" makes the next byte literal. The work of a match is bounded by the product of the two
// lengths, whatever the pattern holds.
class Glob {
 public:
  // One element of a compiled pattern; each is also a state of the pattern's automaton.
  enum class Op : std::uint8_t {
    Byte,     // the byte `byte`
    Any,      // "?": one byte other than "/"
    Class,    // "[...]": one byte of the class numbered `at`
    Star,     // "*": any run of bytes without "/"
    AnyRun,   // "**" at the end, or before an escaped "/": any run of bytes
    Folders,  // the "**" of "**/": any run of bytes ending in "/", or nothing; always followed
              // by its "/" as a Byte, and the two are skipped together when it takes nothing
  };
  struct Token {
    Op op;
    unsigned char byte;
    std::uint32_t at;
  };
  // The bytes a bracket expression takes, one bit each ("/" never).
  struct ByteSet {
    std::uint64_t bits[4] = {};
    bool has(unsigned char c) const { return (bits[c / 64] >> (c % 64)) & 1; }
  };

  // The compiled pattern, or why it is malformed (a class that never closes or names an unknown
  // class, a trailing lone "\").
  static common::Result<Glob> compile(std::string_view pattern);

  bool match(std::string_view text) const;

 private:
  // What tests reach of the two ways of matching (glob_for_tests.h).
  friend struct GlobForTests;

  Glob() = default;

  // match(), adding the steps taken to `steps`.
  bool match_counting(std::string_view text, std::uint64_t& steps) const;
  // The automaton that match() falls back on when backtracking would take too long.
  bool match_automaton(std::string_view text, std::uint64_t& steps) const;

  std::vector<Token> tokens_;
  std::vector<ByteSet> classes_;
  std::size_t pattern_size_ = 0;  // the budget of backtracking grows with the pattern's length
};

// The steps match() lets backtracking take: once they are spent, the automaton decides, and its
// steps are counted on top.
constexpr std::uint64_t glob_backtrack_budget(std::size_t pattern_size, std::size_t text_size) {
  return 4 * (std::uint64_t{pattern_size} + text_size);
}

// True when the byte is one of the glob's special characters ("*", "?", "[", "\").
inline bool is_glob_special(char c) {
  return c == '*' || c == '?' || c == '[' || c == '\\';
}

}  // namespace pathsearch
