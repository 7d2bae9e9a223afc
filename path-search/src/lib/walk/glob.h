// Glob matching with the semantics of git's ignore patterns.
#pragma once

#include <string_view>

namespace pathsearch {

// Matches `text` against the glob `pattern` byte by byte.
// "?" and "*" never match "/"; "**" matches across "/" when it stands between slashes or at
// either end of the pattern ("**/x", "x/**", "a/**/b"), and is a plain "*" elsewhere.
// "[...]" classes take ranges, "[!...]" / "[^...]" negation and "[:alpha:]"-style names;
// "\" makes the next byte literal. A malformed class or a trailing lone "\" matches nothing.
bool glob_match(std::string_view pattern, std::string_view text);

// True when the byte is one of the glob's special characters ("*", "?", "[", "\").
inline bool is_glob_special(char c) {
  return c == '*' || c == '?' || c == '[' || c == '\\';
}

}  // namespace pathsearch
