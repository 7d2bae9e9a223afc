// What tests, benchmarks and fuzzers reach of a glob (glob.h): each way of matching on its own,
// with the steps it takes, so that the bound on the work and the agreement of the two ways can be
// checked on every pattern, not only on those match() hands to the automaton. Production code
// does not include this header.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result/result.h"
#include "path-search/src/lib/walk/glob.h"

namespace pathsearch {

struct GlobForTests {
  // Glob::match(), adding the steps taken to `steps`.
  static bool match(const Glob& glob, std::string_view text, std::uint64_t& steps) {
    return glob.match_counting(text, steps);
  }
  // The automaton alone, adding its steps to `steps`.
  static bool match_automaton(const Glob& glob, std::string_view text, std::uint64_t& steps) {
    return glob.match_automaton(text, steps);
  }

  // The same for a pattern compiled on the spot; a malformed pattern matches nothing.
  static bool match(std::string_view pattern, std::string_view text) {
    std::uint64_t steps = 0;
    return match(pattern, text, steps);
  }
  static bool match(std::string_view pattern, std::string_view text, std::uint64_t& steps) {
    const common::Result<Glob> glob = Glob::compile(pattern);
    return glob && match(glob.value(), text, steps);
  }
  static bool match_automaton(std::string_view pattern, std::string_view text,
                              std::uint64_t& steps) {
    const common::Result<Glob> glob = Glob::compile(pattern);
    return glob && match_automaton(glob.value(), text, steps);
  }
};

}  // namespace pathsearch
