// The JSONTestSuite parsing cases: every y_ case must be accepted, every n_ case refused, and no
// i_ case may crash the reader (either outcome is allowed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/json/reader.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::string data(fs::file_size(p), '\0');
  std::ifstream in(p, std::ios::binary);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

TEST(JsonConformance, ParsingSuite) {
  const fs::path dir = fs::path(ZORVEL_CONFORMANCE_DIR) / "json-test-suite" / "test_parsing";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no conformance cases at " << dir;
  int counted[3] = {0, 0, 0};
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    const json::ParseResult r = json::parse(read_file(entry.path()));
    if (name.starts_with("y_")) {
      EXPECT_TRUE(r.ok) << name << ": " << r.error.message();
      ++counted[0];
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(r.ok) << name;
      ++counted[1];
    } else if (name.starts_with("i_")) {
      ++counted[2];
    }
  }
  EXPECT_GT(counted[0], 0);
  EXPECT_GT(counted[1], 0);
}

}  // namespace
