// The JSONTestSuite parsing cases kept in conformance/json-test-suite/test_parsing (MIT, see the
// LICENSE beside them): every y_ text must be accepted, every n_ text refused, and an i_ text may
// go either way but must not crash a reader.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace json_test_suite {

// The number of cases in the copy: a missing or partly copied folder must fail the tests that
// read it, not pass them on fewer cases.
inline constexpr std::size_t kCaseCount = 318;

inline std::filesystem::path folder() {
  return std::filesystem::path(ZORVEL_CONFORMANCE_DIR) / "json-test-suite" / "test_parsing";
}

struct Case {
  std::string name;  // the file name, whose first letter is y, n or i
  std::string text;  // the file's bytes
};

// Every case, sorted by name; nothing when the folder is missing.
inline std::vector<Case> cases() {
  std::vector<Case> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder(), ec)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    out.push_back(Case{entry.path().filename().string(), buffer.str()});
  }
  std::sort(out.begin(), out.end(), [](const Case& a, const Case& b) { return a.name < b.name; });
  return out;
}

}  // namespace json_test_suite
