// The dispatch of the human rendering, the lookup words, and the ping / help / whoami renderings.
#include "cli/src/main/render.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"

namespace zorvel {
namespace {

// Adds a non-fatal failure when the text does not parse, quoting the text and the parser's
// message.
json::Value parse(const std::string& text) {
  json::ParseResult r = json::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  return r.value();
}

// One rendering check: the method name passed to render_human, the result as JSON text, and the
// exact text expected in the output buffer.
struct RenderCase {
  std::string method;
  std::string result;  // JSON text
  std::string output;
};

// Renders each case into a fresh string, so no case sees another's output; the trace labels any
// failure with the case's method and result.
void expect_renderings(std::initializer_list<RenderCase> cases) {
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.method + " " + c.result);
    std::string out;
    render_human(c.method, parse(c.result), out);
    EXPECT_EQ(out, c.output);
  }
}

// A string field that is absent or not a string prints as "?" (version 2 below), while an empty
// string prints as nothing. protocol_version shows only an integer in the signed 64-bit range, so
// "3", 3.0, 1e3 and 2^63 all show 0, and a result that is not an object shows every default.
TEST(CoreRendering, Ping) {
  expect_renderings({
      {"ping", R"({"app":"A","version":"1","build":"2","protocol_version":3})",
       "ok  A 1 (build 2)  protocol=3\n"},
      {"ping", R"({"app":"","version":"1","build":"2","protocol_version":-1})",
       "ok   1 (build 2)  protocol=-1\n"},
      {"ping", R"({"app":"A","version":2,"build":"b","protocol_version":3.0})",
       "ok  A ? (build b)  protocol=0\n"},
      {"ping", R"({"protocol_version":"3"})", "ok  ? ? (build ?)  protocol=0\n"},
      {"ping", R"({"protocol_version":9223372036854775808})", "ok  ? ? (build ?)  protocol=0\n"},
      {"ping", R"({"protocol_version":9223372036854775807})",
       "ok  ? ? (build ?)  protocol=9223372036854775807\n"},
      {"ping", R"({"protocol_version":-9223372036854775808})",
       "ok  ? ? (build ?)  protocol=-9223372036854775808\n"},
      {"ping", R"({"protocol_version":1e3})", "ok  ? ? (build ?)  protocol=0\n"},
      {"ping", "null", "ok  ? ? (build ?)  protocol=0\n"},
      {"ping", R"(["app"])", "ok  ? ? (build ?)  protocol=0\n"},
  });
}

// whoami and unmatched names print the result as JSON with sorted keys (b,a becomes a,b),
// two-space indents, empty containers kept on one line and control characters escaped. Method
// names match case-sensitively, so "Ping" and "Browser.navigate" fall through to JSON.
TEST(CoreRendering, WhoamiAndFallbacks) {
  expect_renderings({
      {"whoami", "null", "null\n"},
      {"whoami", R"({"b":1,"a":"x"})", "{\n  \"a\": \"x\",\n  \"b\": 1\n}\n"},
      {"whoami", R"({"a":{},"b":[[]],"c":[{"d":null}]})",
       "{\n  \"a\": {},\n  \"b\": [\n    []\n  ],\n  \"c\": [\n    {\n      \"d\": null\n    }\n  "
       "]\n}\n"},
      // Other "browser." names print OK whatever the result; every other name pretty JSON.
      {"browser.navigate", R"({"x":1})", "OK\n"},
      {"browser.", "null", "OK\n"},
      {"browser.click", "[1]", "OK\n"},
      {"qovaspace.listProjects", R"({"p":[1]})", "{\n  \"p\": [\n    1\n  ]\n}\n"},
      {"Ping", R"({"app":"A"})", "{\n  \"app\": \"A\"\n}\n"},
      {"Browser.navigate", "null", "null\n"},
      {"unknown.method", R"("t\u0001")", "\"t\\u0001\"\n"},
      {"x", "2.5", "2.5\n"},
  });
}

// The one-method form is chosen only when the first element of "commands" is an object holding
// "params", even a null one; that element alone is printed as JSON.
TEST(CoreRendering, HelpOneMethodForm) {
  expect_renderings({
      {"help", R"({"commands":[{"params":null,"method":"m"},{"params":{}}]})",
       "{\n  \"method\": \"m\",\n  \"params\": null\n}\n"},
      // Without "params" on the first element, the overview is printed and "commands" ignored.
      {"help", R"({"app":"Z","commands":[{"method":"m"},{"params":{}}]})", "Z\n"},
      {"help", R"({"commands":[]})", "Zorvel\n"},
      {"help", R"({"commands":[5,{"params":1}]})", "Zorvel\n"},
  });
}

// Traced widths: concept terms are padded to 14 characters, counted as characters rather than
// bytes, so the 14-character accented term gets no padding; two spaces follow. Command names are
// padded to 22, and longer ones keep just the two spaces. A missing app name shows "Zorvel", a
// missing term or domain name shows "?", and a "commands" that is not a list shows no rows.
TEST(CoreRendering, HelpOverviewForm) {
  expect_renderings({
      {"help", "{}", "Zorvel\n"},
      {"help", "null", "Zorvel\n"},
      {"help", R"({"app":"","summary":""})", "\n"},
      {"help", R"({"app":"Z","summary":"S","concepts":[]})", "Z\n  S\n"},
      {"help",
       R"({"app":"Z","concepts":[{"term":"qovaspace","definition":"a workspace"},
           {"term":"twentycharacterslong","definition":"d"},{"definition":"no term"},
           {"term":"ééééééééééééé€","definition":""}, 7]})",
       "Z\n"
       "\n"
       "Concepts\n"
       "  qovaspace       a workspace\n"
       "  twentycharacterslong  d\n"
       "  ?               no term\n"
       "  ééééééééééééé€  \n"
       "  ?               \n"},
      {"help",
       R"({"domains":[{"name":"shelf","description":"Shelf","commands":[
           {"method":"shelf.add","summary":"Add"},{"method":"shelf.list"}]},
           {"commands":[]},{"name":"x","description":"","commands":"no list"}]})",
       "Zorvel\n"
       "\n"
       "shelf\n"
       "  Shelf\n"
       "    shelf.add               Add\n"
       "    shelf.list              \n"
       "\n"
       "?\n"
       "  \n"
       "\n"
       "x\n"
       "  \n"},
      {"help",
       R"({"domains":[{"name":"n","commands":[{"method":"a.method.name.longer.than.22"}]}]})",
       "Zorvel\n\nn\n  \n    a.method.name.longer.than.22  \n"},
  });
}

// text_member falls back to the default for an absent key, a non-string value or a non-object
// container, but keeps an empty string. int_member gives 0 for values outside int64, for floats
// and for strings. is_true accepts only the boolean true. list_member points at an array member
// and is null otherwise.
TEST(CoreRendering, LookupWords) {
  const json::Value v = parse(
      R"({"t":"","n":-4,"big":18446744073709551615,"f":2.0,"yes":true,"one":1,"s":"true",
          "l":[],"o":{}})");
  EXPECT_EQ(text_member(v, "t", "D"), "");
  EXPECT_EQ(text_member(v, "n", "D"), "D");
  EXPECT_EQ(text_member(v, "missing", "D"), "D");
  EXPECT_EQ(text_member(json::Value("t"), "t", "D"), "D");
  EXPECT_EQ(int_member(v, "n"), -4);
  EXPECT_EQ(int_member(v, "big"), 0);
  EXPECT_EQ(int_member(v, "f"), 0);
  EXPECT_EQ(int_member(v, "s"), 0);
  EXPECT_TRUE(is_true(v, "yes"));
  EXPECT_FALSE(is_true(v, "one"));
  EXPECT_FALSE(is_true(v, "s"));
  EXPECT_FALSE(is_true(v, "missing"));
  ASSERT_NE(list_member(v, "l"), nullptr);
  EXPECT_TRUE(list_member(v, "l")->empty());
  EXPECT_EQ(list_member(v, "o"), nullptr);
  EXPECT_EQ(list_member(json::Value(json::Array{}), "l"), nullptr);
}

}  // namespace
}  // namespace zorvel
