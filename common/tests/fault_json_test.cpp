// The JSON reader against nesting far deeper than any limit: refused with the limit's error at
// the first level too many, without recursion that could exhaust the stack.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/json/cursor.h"
#include "common/json/reader.h"
#include "common/tests/fault_support.h"

namespace {

std::string nested_objects(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "{\"k\":";
  s += "0";
  s += std::string(depth, '}');
  return s;
}

// The 0-based offset of the n-th '[' or '{' of a text without strings that hold brackets.
std::size_t nth_opener(const std::string& text, std::size_t n) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((text[i] == '[' || text[i] == '{') && --n == 0) return i;
  }
  return std::string::npos;
}

TEST(JsonFault, DeepNestingIsRefusedAtTheLimit) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"arrays, 10,000", fault_testing::nested_arrays(10000)},
      {"arrays, 1,000,000", fault_testing::nested_arrays(1000000)},
      {"objects, 100,000", nested_objects(100000)},
      {"unclosed, 1,000,000", std::string(1000000, '[')},
      {"mixed, 500,000",
       [] {
         std::string s;
         for (int i = 0; i < 250000; ++i) s += "[{\"a\":";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t limit : {127u, 128u}) {
      json::ReadOptions options;
      options.max_depth = limit;
      const json::ParseResult r = json::parse(c.text, options);
      EXPECT_FALSE(r.ok());
      EXPECT_EQ(r.error().description, "recursion limit exceeded");
      EXPECT_EQ(r.error().line, 1u);
      // The error points at the first opening bracket beyond the limit.
      EXPECT_EQ(r.error().column, nth_opener(c.text, limit + 1) + 1);
      json::Cursor skip(c.text, options);
      EXPECT_FALSE(skip.skip_value());
      EXPECT_EQ(skip.error().description, "recursion limit exceeded");
    }
  }
  // Without a limit a million levels are still only walked in a loop: skipping them ends.
  const std::string million = fault_testing::nested_arrays(1000000);
  json::Cursor unlimited(million, json::ReadOptions{std::numeric_limits<std::size_t>::max()});
  EXPECT_TRUE(unlimited.skip_value());
  EXPECT_TRUE(unlimited.expect_end());
}

}  // namespace
