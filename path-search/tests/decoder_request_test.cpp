/*
 * Checks decode_request on single request lines. A table pairs malformed or mistyped lines with
 * the exact message each must give, and a depth test bounds nesting. Accepted spellings are
 * compared field by field with same_request. Numbers too large for a double are accepted where a
 * member is skipped and refused where a value is needed. Floating-point literals from a shared
 * table must be named in their own text. Every message is compared after error_text has cut off
 * its position suffix.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/tests/double_texts.h"
#include "path-search/src/main/request.h"

namespace pathsearch_helper {
namespace {

struct ErrorCase {
  const char* line;
  const char* error;  // without the position suffix
};

// Splits "<text> at line 1 column N" and checks the suffix's form.
std::string error_text(const common::Result<Request>& r) {
  const std::string marker = " at line 1 column ";
  // rfind takes the last marker, so quoted input that happens to hold the marker text does not cut
  // the message short.
  std::size_t at = r.error().rfind(marker);
  std::string digits = at == std::string::npos ? "" : r.error().substr(at + marker.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    // The prefix never equals an expected text, so a malformed suffix fails the comparison and
    // shows the whole message.
    return "<no position suffix> " + r.error();
  }
  return r.error().substr(0, at);
}

TEST(DecoderRequest, ErrorTexts) {
  const ErrorCase cases[] = {
      // Not a request at all.
      {"", "EOF while parsing a value"},
      {"   ", "EOF while parsing a value"},
      {"null", "invalid type: unit value, expected adjacently tagged enum Request"},
      {"true", "invalid type: boolean `true`, expected adjacently tagged enum Request"},
      {"-5", "invalid type: integer `-5`, expected adjacently tagged enum Request"},
      {"1.5", "invalid type: floating point `1.5`, expected adjacently tagged enum Request"},
      {R"("a\"b")", R"(invalid type: string "a\"b", expected adjacently tagged enum Request)"},
      {"\xEF\xBB\xBF{}", "expected value"},
      // Object form: the tag and content members.
      {"{}", "missing field `method`"},
      {R"({"params":{"sessionId":"a"}})", "missing field `method`"},
      {R"({"Method":"stop","params":{"sessionId":"a"}})", "missing field `method`"},
      {R"({"method":"stop"})", "missing field `params`"},
      {R"({"method":"stop","method":"stop"})", "duplicate field `method`"},
      {R"({"params":[],"params":[]})", "duplicate field `params`"},
      {R"({"method":"stop","params":{"sessionId":"a"},"method":"stop"})",
       "duplicate field `method`"},
      {R"({"params":{"sessionId":"a"},"method":"stop","params":1})", "duplicate field `params`"},
      {R"({"method":"Stop","params":{}})",
       "unknown variant `Stop`, expected one of `start`, `update`, `stop`"},
      {R"({"method":"st\u0061rt!","params":{}})",
       "unknown variant `start!`, expected one of `start`, `update`, `stop`"},
      {R"({"method":5,"params":{}})", "expected value"},
      {R"({"method":["stop"],"params":{}})", "expected value"},
      {R"({"method":{"stop":1},"params":{}})", "invalid type: integer `1`, expected unit"},
      {R"({"method":{"halt":null},"params":{}})",
       "unknown variant `halt`, expected one of `start`, `update`, `stop`"},
      {R"({"method":{"stop":null,"x":null},"params":{}})", "expected value"},
      // Array form.
      {"[]", "invalid length 0, expected adjacently tagged enum Request"},
      {R"(["stop"])", "invalid length 1, expected adjacently tagged enum Request"},
      {R"([{"stop":null},{"sessionId":"a"}])", "invalid type: map, expected variant identifier"},
      {R"([1,{"sessionId":"a"}])", "invalid type: integer `1`, expected variant identifier"},
      {R"(["go",{}])", "unknown variant `go`, expected one of `start`, `update`, `stop`"},
      {R"(["stop",{"sessionId":"a"},1])", "trailing characters"},
      {R"(["stop",{"sessionId":"a"},])", "trailing comma"},
      // Content records read straight from the line.
      {R"({"method":"start","params":{}})", "missing field `sessionId`"},
      {R"({"method":"start","params":{"sessionId":"a"}})", "missing field `roots`"},
      {R"({"method":"update","params":{"sessionId":"a"}})", "missing field `query`"},
      {R"({"method":"stop","params":{"sessionId":"a","sessionId":"b"}})",
       "duplicate field `sessionId`"},
      {R"({"method":"start","params":{"roots":[],"sessionId":"a","roots":[]}})",
       "duplicate field `roots`"},
      {R"({"method":"update","params":{"query":"","query":""}})", "duplicate field `query`"},
      {R"({"method":"stop","params":{"sessionId":null}})",
       "invalid type: unit value, expected a string"},
      {R"({"method":"start","params":{"sessionId":"a","roots":"/tmp"}})",
       R"(invalid type: string "/tmp", expected a sequence)"},
      {R"({"method":"start","params":{"sessionId":"a","roots":["/tmp",false]}})",
       "invalid type: boolean `false`, expected a string"},
      {R"({"method":"start","params":"x"})",
       R"(invalid type: string "x", expected struct StartParams)"},
      {R"({"method":"update","params":null})",
       "invalid type: unit value, expected struct UpdateParams"},
      {R"({"method":"stop","params":7})", "invalid type: integer `7`, expected struct StopParams"},
      {R"({"method":"start","params":["a"]})",
       "invalid length 1, expected struct StartParams with 2 elements"},
      {R"({"method":"update","params":[]})",
       "invalid length 0, expected struct UpdateParams with 2 elements"},
      {R"({"method":"stop","params":[]})",
       "invalid length 0, expected struct StopParams with 1 element"},
      {R"({"method":"stop","params":["a","b"]})", "trailing characters"},
      {R"(["update",["a",1]])", "invalid type: integer `1`, expected a string"},
      // Content records read from the held value ("params" first).
      {R"({"params":{},"method":"start"})", "missing field `sessionId`"},
      {R"({"params":{"sessionId":"a","sessionId":"a"},"method":"stop"})",
       "duplicate field `sessionId`"},
      {R"({"params":{"sessionId":1,"roots":2},"method":"start"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"params":{"sessionId":"a","roots":{}},"method":"start"})",
       "invalid type: map, expected a sequence"},
      {R"({"params":{"sessionId":"a","roots":[[]]},"method":"start"})",
       "invalid type: sequence, expected a string"},
      {R"({"params":true,"method":"stop"})",
       "invalid type: boolean `true`, expected struct StopParams"},
      {R"({"params":["a"],"method":"update"})",
       "invalid length 1, expected struct UpdateParams with 2 elements"},
      {R"({"params":["a","b"],"method":"stop"})",
       "invalid length 2, expected 1 element in sequence"},
      {R"({"params":["a",[],3],"method":"start"})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"params":{},"method":"nope"})",
       "unknown variant `nope`, expected one of `start`, `update`, `stop`"},
      // Malformed JSON: the reader's texts, in document order.
      {R"({"method":"stop","params":{"sessionId":"a"}} {})", "trailing characters"},
      {R"({"method":"stop","params":{"sessionId":"a"}}{"method":"stop","params":["b"]})",
       "trailing characters"},
      {R"({"method":"stop")", "EOF while parsing an object"},
      {R"(["stop",["a")", "EOF while parsing a list"},
      {R"({"method":"st)", "EOF while parsing a string"},
      {R"({"method" "stop"})", "expected `:`"},
      {R"({"method":"stop" "params":[]})", "expected `,` or `}`"},
      {R"(["stop" ["a"]])", "expected `,` or `]`"},
      {R"({1:2})", "key must be a string"},
      {R"({"method":"stop","params":["a",]})", "trailing comma"},
      {R"({"method":"stop","params":["\q"]})", "invalid escape"},
      {"{\"method\":\"stop\",\"params\":[\"a\tb\"]}",
       "control character (\\u0000-\\u001F) found while parsing a string"},
      // Skipped members are still checked, in document order, before later errors.
      {R"({"id":[1,2,,],"method":"stop"})", "expected value"},
      {R"({"method":"stop","params":{"limit":tru,"sessionId":1}})", "expected ident"},
  };
  // Streaming the line into each expectation shows which input failed.
  for (const ErrorCase& c : cases) {
    common::Result<Request> r = decode_request(c.line);
    EXPECT_FALSE(r.ok()) << c.line;
    EXPECT_EQ(error_text(r), c.error) << c.line;
  }
}

// 128 levels of nesting are fine, 129 are not, also inside a member that is skipped.
TEST(DecoderRequest, RecursionLimitAlsoInSkippedMembers) {
  // Example: depth 3 gives "[[[]]]".
  auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  // The request object is the first level.
  std::string ok = R"({"method":"stop","params":["a"],"x":)" + nested(127) + "}";
  // The object plus 127 arrays make 128 levels, which must pass; the second decode only supplies
  // the message if it fails.
  EXPECT_TRUE(decode_request(ok).ok()) << decode_request(ok).error();
  // One more array makes 129 levels, so the limit holds even inside the skipped member "x".
  std::string deep = R"({"method":"stop","params":["a"],"x":)" + nested(128) + "}";
  EXPECT_EQ(error_text(decode_request(deep)), "recursion limit exceeded");
  // Here "params" comes before "method", so its value is read before its record type is known, and
  // the limit still applies there.
  std::string held = R"({"params":["a",)" + nested(128) + R"(],"method":"stop"})";
  EXPECT_EQ(error_text(decode_request(held)), "recursion limit exceeded");
}

// A line that must decode, and the request it must give.
struct OkCase {
  const char* line;
  Request expected;
};

bool same_request(const Request& a, const Request& b) {
  // Comparing the alternatives first means that each std::get on b below finds the same
  // alternative as a.
  if (a.index() != b.index()) return false;
  if (auto* s = std::get_if<StartParams>(&a)) {
    const auto& t = std::get<StartParams>(b);
    // Only these fields are compared, so roots must match in order, duplicates and empty entries
    // included.
    return s->session_id == t.session_id && s->roots == t.roots;
  }
  if (auto* u = std::get_if<UpdateParams>(&a)) {
    const auto& t = std::get<UpdateParams>(b);
    return u->session_id == t.session_id && u->query == t.query;
  }
  // Reached when a held neither StartParams nor UpdateParams.
  return std::get<StopParams>(a).session_id == std::get<StopParams>(b).session_id;
}

TEST(DecoderRequest, AcceptedForms) {
  // Accepted forms: members in either order; unknown members such as "id", "x", "limit" and "z"
  // are skipped; the method is written as a string, as {"stop":null} or with escapes; params may
  // be an object or a positional array. White space, including \r and \t, may stand around the
  // line, and string escapes are decoded.
  const OkCase cases[] = {
      {R"({"method":"start","params":{"sessionId":"s1","roots":["/a","./b","/a",""]}})",
       StartParams{"s1", {"/a", "./b", "/a", ""}}},
      {R"({"params":{"roots":["/a"],"sessionId":"s1"},"method":"start"})",
       StartParams{"s1", {"/a"}}},
      {R"({"id":3,"method":"update","x":{"y":[null]},"params":{"query":" a b ","limit":5,"sessionId":"s"},"z":0})",
       UpdateParams{"s", " a b "}},
      {R"(["update",["s","q"]])", UpdateParams{"s", "q"}},
      {R"({"method":{"stop":null},"params":{"sessionId":""}})", StopParams{""}},
      {R"({"params":["x"],"method":{"stop" : null}})", StopParams{"x"}},
      {R"({"method":"st\u0061rt","params":["s",[]]})", StartParams{"s", {}}},
      {"\t {\"method\":\"stop\",\"params\":{\"sessionId\":\"\\u00e9\\n\"}} \r\t ",
       StopParams{"é\n"}},
      {R"({"method":"update","params":{"sessionId":"s","query":""}})", UpdateParams{"s", ""}},
  };
  for (const OkCase& c : cases) {
    common::Result<Request> r = decode_request(c.line);
    // ASSERT stops the case before value() is called on a failed result.
    ASSERT_TRUE(r.ok()) << c.line << ": " << r.error();
    EXPECT_TRUE(same_request(r.value(), c.expected)) << c.line;
  }
}

// A member that is skipped only has to be well formed: a number that no double can hold is fine
// there, wherever the member stands and whichever of "method" and "params" comes first. A number
// that a field or the request itself needs is still read, and out of range.
TEST(DecoderRequest, SkippedNumbersNeedNotFitADouble) {
  // Four hundred sevens, an exponent of 400 and an exponent too long for any integer all lie
  // beyond a double's range; the last text adds a fraction to the long digits.
  const std::string digits400(400, '7');
  const std::string numbers[] = {
      "1e400", "-1e400", digits400, "-" + digits400, "1.5e99999999999999999999", digits400 + ".5"};
  for (const std::string& big : numbers) {
    SCOPED_TRACE(big);
    // Each line places the huge number in a member that is skipped. It stands at top level before,
    // between and after the tag and content members; inside params, before or after sessionId;
    // nested in arrays and objects; and with the method object and the array forms. Each line must
    // still give StopParams{"s"}.
    const std::string accepted[] = {
        R"({"id":)" + big + R"(,"method":"stop","params":{"sessionId":"s"}})",
        R"({"method":"stop","id":)" + big + R"(,"params":{"sessionId":"s"}})",
        R"({"method":"stop","params":{"sessionId":"s"},"id":)" + big + "}",
        R"({"id":)" + big + R"(,"params":{"sessionId":"s"},"method":"stop"})",
        R"({"params":{"sessionId":"s"},"id":)" + big + R"(,"method":"stop"})",
        R"({"params":{"sessionId":"s"},"method":"stop","id":)" + big + "}",
        R"({"method":"stop","params":{"limit":)" + big + R"(,"sessionId":"s"}})",
        R"({"method":"stop","params":{"sessionId":"s","limit":)" + big + "}}",
        R"({"params":{"limit":)" + big + R"(,"sessionId":"s"},"method":"stop"})",
        R"({"params":{"sessionId":"s","x":{"y":[0,)" + big + R"(]}},"method":"stop"})",
        R"({"x":[{"y":)" + big + R"(}],"method":{"stop":null},"params":["s"]})",
        R"(["stop",{"sessionId":"s","limit":[)" + big + "]}]",
    };
    for (const std::string& line : accepted) {
      common::Result<Request> r = decode_request(line);
      ASSERT_TRUE(r.ok()) << line << ": " << r.error();
      EXPECT_TRUE(same_request(r.value(), StopParams{"s"})) << line;
    }
    // Here the number is the whole line, or stands where a value is read: as params, as sessionId,
    // as a root, as roots, under the method object's variant, or as an update query. Each is
    // reported as out of range, not as a value of the wrong type.
    const std::string refused[] = {
        big,
        R"({"method":"stop","params":)" + big + "}",
        R"({"params":)" + big + R"(,"method":"stop"})",
        R"({"method":"stop","params":{"sessionId":)" + big + "}}",
        R"({"params":{"sessionId":)" + big + R"(},"method":"stop"})",
        R"({"params":[)" + big + R"(],"method":"stop"})",
        R"({"method":"start","params":{"sessionId":"s","roots":["/a",)" + big + "]}}",
        R"({"params":{"sessionId":"s","roots":["/a",)" + big + R"(]},"method":"start"})",
        R"({"params":{"sessionId":"s","roots":)" + big + R"(},"method":"start"})",
        R"({"method":{"stop":)" + big + R"(},"params":["s"]})",
        R"(["update",["s",)" + big + "]]",
    };
    for (const std::string& line : refused) {
      EXPECT_EQ(error_text(decode_request(line)), "number out of range") << line;
    }
  }
}

// A double where a text is expected is described in its one text, read from the line or from
// the held value.
TEST(DecoderRequest, FloatingPointDescribedInItsOneText) {
  // Each row pairs a literal with the one text that the message must quote for it, which may
  // differ from the literal as written.
  for (const json_testing::DoubleText& row : json_testing::kDoubleTexts) {
    const std::string expected =
        std::string("invalid type: floating point `") + row.text + "`, expected a string";
    // The literal stands where sessionId's string is expected: first read straight from the line
    // with "method" first, then from the held value with "params" first.
    for (const std::string& line :
         {R"({"method":"stop","params":{"sessionId":)" + std::string(row.literal) + "}}",
          R"({"params":[)" + std::string(row.literal) + R"(],"method":"stop"})"}) {
      EXPECT_EQ(error_text(decode_request(line)), expected) << line;
    }
  }
}

}  // namespace
}  // namespace pathsearch_helper
