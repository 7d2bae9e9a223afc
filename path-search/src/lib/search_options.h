// What a search session is asked to do, handed whole to the parts of the engine that read it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pathsearch {

struct FileSearchOptions {
  // Globs in the ignore-file syntax naming paths the walk leaves out.
  std::vector<std::string> exclude;
  // The most matches that one snapshot carries.
  std::size_t limit = 50;
  // Number of walk threads and, separately, of the matcher's worker threads (at least 1 is used).
  std::size_t threads = 1;
  // Whether every match carries the positions of its matched characters.
  bool compute_indices = true;
  // Whether ignore files apply to the walk.
  bool respect_ignore = true;
};

}  // namespace pathsearch
