// Glob matching with the semantics of git's ignore patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pathsearch {

// Matches `text` against the glob `pattern` byte by byte.
// "?" and "*" never match "/"; "**" matches across "/" when it stands between slashes or at
// either end of the pattern ("**/x", "x/**", "a/**/b"), and is a plain "*" elsewhere.
// "[...]" classes take ranges, "[!...]" / "[^...]" negation and "[:alpha:]"-style names;
// "\" makes the next byte literal. A malformed class or a trailing lone "\" matches nothing.
// The work is bounded by the product of the two lengths, whatever the pattern holds.
bool glob_match(std::string_view pattern, std::string_view text);

// The same, adding the steps taken to `steps`, so that the bound on the work can be checked.
bool glob_match(std::string_view pattern, std::string_view text, std::uint64_t& steps);

// The steps glob_match lets backtracking take: once they are spent, the automaton decides, and
// its steps are counted on top.
constexpr std::uint64_t glob_backtrack_budget(std::size_t pattern_size, std::size_t text_size) {
  return 4 * (std::uint64_t{pattern_size} + text_size);
}

// The automaton that glob_match falls back on when backtracking would take too long, on its own,
// so that it can be checked on every pattern and not only on those that need it.
bool glob_match_automaton(std::string_view pattern, std::string_view text, std::uint64_t& steps);

// True when the byte is one of the glob's special characters ("*", "?", "[", "\").
inline bool is_glob_special(char c) {
  return c == '*' || c == '?' || c == '[' || c == '\\';
}

}  // namespace pathsearch
