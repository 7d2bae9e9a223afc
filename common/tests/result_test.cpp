#include "common/result/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "common/json/value.h"

namespace {

// A text value and a text error have the same type: only the side they were put on tells them
// apart.
common::Result<std::string> text_or_error(bool fail) {
  if (fail) return common::Failure("no such thing");
  return "the value";
}

TEST(Result, TextValueAndTextErrorStayOnTheirSide) {
  const common::Result<std::string> value = text_or_error(false);
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(static_cast<bool>(value));
  EXPECT_EQ(value.value(), "the value");

  const common::Result<std::string> error = text_or_error(true);
  ASSERT_FALSE(error.ok());
  EXPECT_FALSE(static_cast<bool>(error));
  EXPECT_EQ(error.error(), "no such thing");
}

enum class Why { Missing, Refused };
struct KindedError {
  Why why;
  std::string text;
};

TEST(Result, AnErrorWithItsKindKeepsItsKind) {
  const auto lookup = [](int n) -> common::Result<int, KindedError> {
    if (n < 0) return common::Failure(KindedError{Why::Refused, "negative"});
    if (n == 0) return common::Failure(KindedError{Why::Missing, "zero"});
    return n * 2;
  };
  const struct {
    int in;
    bool ok;
    int value;
    Why why;
    const char* text;
  } cases[] = {
      {3, true, 6, Why::Missing, ""},
      {-1, false, 0, Why::Refused, "negative"},
      {0, false, 0, Why::Missing, "zero"},
  };
  for (const auto& c : cases) {
    const common::Result<int, KindedError> r = lookup(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(r.value(), c.value);
    } else {
      EXPECT_EQ(r.error().why, c.why) << c.in;
      EXPECT_EQ(r.error().text, c.text) << c.in;
    }
  }
}

// An error never converts to a Result on its own, above all where it would also make a value: a
// text returned from a function of Result<json::Value> would otherwise be a successful string.
// (common/result/failure_check.cpp checks the same on return statements, as a compile failure.)
static_assert(!std::is_convertible_v<std::string, common::Result<json::Value>>);
static_assert(!std::is_convertible_v<const char*, common::Result<json::Value>>);
static_assert(!std::is_convertible_v<std::string, common::Result<void>>);
static_assert(!std::is_convertible_v<std::string, common::Result<bool>>);
static_assert(!std::is_convertible_v<KindedError, common::Result<int, KindedError>>);
static_assert(std::is_convertible_v<common::Failure<std::string>, common::Result<json::Value>>);
static_assert(std::is_convertible_v<json::Value, common::Result<json::Value>>);
static_assert(std::is_convertible_v<int, common::Result<json::Value>>);
// Where the value and the error are one type, an unmarked one is the value.
static_assert(std::is_convertible_v<const char*, common::Result<std::string>>);

TEST(Result, ATextValueOfAJsonResultIsNamedAndStaysAValue) {
  const auto read = [](bool fail) -> common::Result<json::Value> {
    const std::string text = "words";
    if (fail) return common::Failure(text);
    return json::Value(text);
  };
  const common::Result<json::Value> value = read(false);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), json::Value("words"));
  const common::Result<json::Value> error = read(true);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "words");
}

TEST(Result, NothingOnSuccess) {
  const auto step = [](bool fail) -> common::Result<void> {
    if (fail) return common::Failure(std::string("broken"));
    return {};
  };
  EXPECT_TRUE(step(false).ok());
  const common::Result<void> failed = step(true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "broken");
}

TEST(Result, MovesOutValuesThatCannotBeCopied) {
  common::Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  ASSERT_TRUE(r.ok());
  std::unique_ptr<int> taken = std::move(r).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);

  common::Result<int> failed = common::Failure("gone");
  const std::string error = std::move(failed).error();
  EXPECT_EQ(error, "gone");
}

}  // namespace
