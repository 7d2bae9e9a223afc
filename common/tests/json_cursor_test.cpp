#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "common/json/cursor.h"
#include "common/json/reader.h"

namespace {

// A miniature streaming decoder of {"method": <string>, "params": <any>} objects, in the way the
// request decoders use the cursor: duplicates are found before malformed text that follows them,
// other members are skipped but still checked.
std::string decode(std::string_view line, std::size_t max_depth = 128) {
  json::Cursor c(line, json::ReadOptions{max_depth});
  if (c.peek() != '{') {
    json::Value v;
    if (!c.read_value(v)) return c.error().message();
    c.fail("invalid type: " + json::describe_unexpected(v) + ", expected map");
    return c.error().message();
  }
  c.begin_object();
  std::string key;
  std::optional<std::string> method;
  std::optional<json::Value> params;
  while (c.next_key(key)) {
    if (key == "method") {
      if (method) return (c.fail("duplicate field `method`"), c.error().message());
      method.emplace();
      if (c.peek() != '"') {
        json::Value v;
        if (c.read_value(v))
          c.fail("invalid type: " + json::describe_unexpected(v) + ", expected a string");
        return c.error().message();
      }
      c.read_string(*method);
    } else if (key == "params") {
      if (params) return (c.fail("duplicate field `params`"), c.error().message());
      params.emplace();
      c.read_value(*params);
    } else {
      c.skip_value();
    }
  }
  if (!c.ok()) return c.error().message();
  if (!method) return (c.fail("missing field `method`"), c.error().message());
  if (!c.expect_end()) return c.error().message();
  return "ok " + *method + " " + (params ? json::describe_unexpected(*params) : "-");
}

TEST(Cursor, DrivesAStreamingDecoder) {
  struct Case {
    const char* line;
    const char* outcome;
  };
  const Case cases[] = {
      {R"({"id":[1,{"x":2}],"method":"stop","params":{}})", "ok stop map"},
      {R"( {"params":[1],"method":"st\u0061rt"} )", "ok start sequence"},
      // The duplicate is reported although malformed text follows it.
      {R"({"method":"a","method":"b" x)", "duplicate field `method` at line 1 column 23"},
      {R"({"method":"a","params":1,"params":)", "duplicate field `params` at line 1 column 34"},
      // Skipped members are still checked.
      {R"({"id":[1,],"method":"a"})", "trailing comma at line 1 column 10"},
      {R"({"id":"\q","method":"a"})", "invalid escape at line 1 column 9"},
      {R"({"method":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({})", "missing field `method` at line 1 column 2"},
      {R"([1])", "invalid type: sequence, expected map at line 1 column 3"},
      {R"({"method":"a"} {})", "trailing characters at line 1 column 16"},
      {R"({"method":"a")", "EOF while parsing an object at line 1 column 13"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.line), c.outcome) << c.line;
}

TEST(Cursor, DepthLimitCoversSkippedAndHeldValues) {
  // The object itself is level 1, so its members may nest 127 more levels under a limit of 128.
  const std::string ok_inner = std::string(127, '[') + std::string(127, ']');
  const std::string deep_inner = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(decode(R"({"method":"a","id":)" + ok_inner + "}"), "ok a -");
  EXPECT_EQ(decode(R"({"method":"a","params":)" + ok_inner + "}"), "ok a sequence");
  for (const char* member : {"id", "params"}) {
    const std::string line = std::string(R"({"method":"a",")") + member + "\":" + deep_inner + "}";
    EXPECT_EQ(decode(line), "recursion limit exceeded at line 1 column " +
                                std::to_string(std::string(R"({"method":"a",")").size() +
                                               std::string(member).size() + 2 + 128))
        << member;
  }
}

TEST(Cursor, SkippingDoesNotRecurse) {
  // Without a depth limit, a million levels are skipped in a loop rather than on the stack.
  const std::string deep = std::string(1'000'000, '[') + "{}" + std::string(1'000'000, ']');
  json::Cursor c(deep, json::ReadOptions{std::numeric_limits<std::size_t>::max()});
  EXPECT_TRUE(c.skip_value());
  EXPECT_TRUE(c.expect_end());
  // A skip inside an open container stops at the end of its own value.
  json::Cursor inner(R"([[1,[2,{"a":[]}]],"x"])");
  ASSERT_TRUE(inner.begin_array());
  ASSERT_TRUE(inner.has_next_element());
  EXPECT_TRUE(inner.skip_value());
  ASSERT_TRUE(inner.has_next_element());
  std::string x;
  EXPECT_TRUE(inner.read_string(x));
  EXPECT_EQ(x, "x");
  EXPECT_FALSE(inner.has_next_element());
  EXPECT_TRUE(inner.ok());
  EXPECT_TRUE(inner.expect_end());
}

// A skipped number is checked for its form only; reading it also needs a double that holds it.
TEST(Cursor, SkippedNumbersNeedOnlyBeWellFormed) {
  const std::string big = "[1e400,-1e400," + std::string(400, '9') + ",1.5e99999999999999999999]";
  json::Cursor skip(big);
  EXPECT_TRUE(skip.skip_value());
  EXPECT_TRUE(skip.expect_end());
  json::Cursor read(big);
  json::Value v;
  EXPECT_FALSE(read.read_value(v));
  EXPECT_EQ(read.error().message(), "number out of range at line 1 column 6");
  for (const char* malformed : {"[1e]", "[01]", "[-]", "[1.e5]", "[.5]"}) {
    json::Cursor c(malformed);
    EXPECT_FALSE(c.skip_value()) << malformed;
    EXPECT_EQ(c.error().message(), json::parse(malformed).error().message()) << malformed;
  }
}

TEST(Cursor, ErrorIsStickyAndFirstErrorWins) {
  json::Cursor c("[1,]");
  ASSERT_TRUE(c.begin_array());
  EXPECT_TRUE(c.has_next_element());
  EXPECT_TRUE(c.skip_value());
  EXPECT_FALSE(c.has_next_element());
  EXPECT_FALSE(c.ok());
  EXPECT_FALSE(c.fail("later error"));
  json::Value v;
  EXPECT_FALSE(c.read_value(v));
  EXPECT_EQ(c.error().message(), "trailing comma at line 1 column 4");
}

TEST(Cursor, FailAtNextPointsAtTheNextToken) {
  json::Cursor c(R"(["a",  7])");
  ASSERT_TRUE(c.begin_array());
  ASSERT_TRUE(c.has_next_element());
  std::string s;
  ASSERT_TRUE(c.read_string(s));
  EXPECT_EQ(s, "a");
  ASSERT_TRUE(c.has_next_element());
  c.fail_at_next("not wanted");
  EXPECT_EQ(c.error().message(), "not wanted at line 1 column 8");
}

}  // namespace
