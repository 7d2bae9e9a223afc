#include "common/result/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

TEST(Result, AnErrorWithItsKindConvertsWithoutBeingNamed) {
  const auto lookup = [](int n) -> common::Result<int, KindedError> {
    if (n < 0) return KindedError{Why::Refused, "negative"};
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
