// A folder tree that a walk never gets to the end of, cheap to make and slow to grow: work for a
// session that lasts as long as a test needs, with no timing to tune.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace pathsearch::testing {

// Below `root`, folder level<i> holds two links to level<i+1>, "a" and "b", and a file x<i>: the
// walk from `root`/level0 meets 2^i paths at depth i, 40 levels deep. level0 holds an ignore file
// of many patterns that match nothing, so that every entry is slow to judge: the walk stores few
// entries a second, and its memory stays small however long it runs. Returns the walk's root.
inline std::string make_endless_tree(const std::filesystem::path& root) {
  constexpr int kLevels = 40;
  constexpr int kIgnorePatterns = 3000;
  for (int i = 0; i < kLevels; ++i) {
    const std::filesystem::path level = root / ("level" + std::to_string(i));
    std::filesystem::create_directories(level);
    std::ofstream(level / ("x" + std::to_string(i))) << "x";
    if (i + 1 < kLevels) {
      for (const char* link : {"a", "b"}) {
        std::filesystem::create_directory_symlink("../level" + std::to_string(i + 1), level / link);
      }
    }
  }
  std::ofstream ignore(root / "level0" / ".ignore");
  for (int p = 0; p < kIgnorePatterns; ++p) ignore << "*q" << p << "z*\n";
  return (root / "level0").string();
}

}  // namespace pathsearch::testing
