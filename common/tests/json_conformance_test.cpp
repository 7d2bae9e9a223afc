// The JSONTestSuite parsing cases: every y_ case must be accepted, every n_ case refused, and no
// i_ case may crash the reader (either outcome is allowed).
#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/tests/json_test_suite.h"

namespace {

TEST(JsonConformance, ParsingSuite) {
  const std::vector<json_test_suite::Case> cases = json_test_suite::cases();
  ASSERT_EQ(cases.size(), json_test_suite::kCaseCount)
      << "conformance cases missing or incomplete at " << json_test_suite::folder();
  int counted[3] = {0, 0, 0};
  for (const json_test_suite::Case& c : cases) {
    const json::ParseResult r = json::parse(c.text);
    if (c.name.starts_with("y_")) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      ++counted[0];
    } else if (c.name.starts_with("n_")) {
      EXPECT_FALSE(r.ok()) << c.name;
      ++counted[1];
    } else if (c.name.starts_with("i_")) {
      ++counted[2];
    }
  }
  EXPECT_EQ(counted[0], 95);
  EXPECT_EQ(counted[1], 188);
  EXPECT_EQ(counted[2], 35);
}

}  // namespace
