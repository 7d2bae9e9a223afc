// Glob matching with the semantics of git's ignore patterns.
#pragma once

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

// The automaton that glob_match falls back on when backtracking would take too long, on its own,
// so that it can be checked on every pattern and not only on those that need it.
bool glob_match_automaton(std::string_view pattern, std::string_view text, std::uint64_t& steps);

// True when the byte is one of the glob's special characters ("*", "?", "[", "\").
inline bool is_glob_special(char c) {
  return c == '*' || c == '?' || c == '[' || c == '\\';
}

}  // namespace pathsearch
