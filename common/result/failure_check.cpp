// Compiled, never linked, by the tests result_failure_*: with the project's warning options, a
// function returning a Result says failure only with common::Failure. Each ZORVEL_BARE_* case
// returns an error alone, and must not compile, least of all where the error would also make a
// value (a text is a JSON string); without one, the same functions compile.
#include <string>
#include <utility>

#include "common/json/value.h"
#include "common/result/result.h"

namespace {

struct KindedError {
  int kind;
  std::string text;
};

common::Result<json::Value> text_error(bool found, std::string why) {
  if (found) return json::Value(true);
#ifdef ZORVEL_BARE_TEXT
  return why;  // bare error
#else
  return common::Failure(std::move(why));
#endif
}

common::Result<json::Value> literal_error(bool found) {
  if (found) return json::Value(1);
#ifdef ZORVEL_BARE_LITERAL
  return "not found";  // bare error
#else
  return common::Failure("not found");
#endif
}

common::Result<void> void_error(bool done, std::string why) {
  if (done) return {};
#ifdef ZORVEL_BARE_VOID
  return why;  // bare error
#else
  return common::Failure(std::move(why));
#endif
}

common::Result<int, KindedError> kinded_error(int n) {
  if (n > 0) return n;
#ifdef ZORVEL_BARE_KINDED
  return KindedError{1, "negative"};  // bare error
#else
  return common::Failure(KindedError{1, "negative"});
#endif
}

}  // namespace

bool use_results() {
  return text_error(false, "gone").ok() || literal_error(false).ok() ||
         void_error(false, "broken").ok() || kinded_error(0).ok();
}
