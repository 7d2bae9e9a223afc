// The pieces of the exchange that need no socket: the request line, the response check and the
// quoting of a rejected payload.
#include "cli/src/main/exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/tests/fake_host.h"
#include "common/json/reader.h"

namespace zorvel {
namespace {

TEST(ExchangeQuote, EscapesAsDocumented) {
  struct Case {
    std::string line;
    std::string quoted;
  };
  const Case cases[] = {
      {"\n", R"("\n")"},
      {"", R"("")"},
      {"a'b\"c\\d", R"("a'b\"c\\d")"},
      {std::string("\t\r\0x", 4), R"("\t\r\0x")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      // Printable non-ASCII stays; combining marks and format characters are escaped.
      {"é€😀", "\"é€😀\""},
      {"e\xCC\x81", R"("e\u{301}")"},
      {"\xE2\x80\x8B\xC2\xA0 ", R"("\u{200b}\u{a0} ")"},
      {"\xE2\x80\xA8", R"("\u{2028}")"},
      {"\xEE\x80\x80", R"("\u{e000}")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_payload(c.line), c.quoted) << c.line;
}

TEST(ExchangeRequest, EnvelopeMembersInByteOrder) {
  ChannelClientEnv env;
  env.project_path = "/p/\"q\"";
  const json::Value params = json::Object{{"z", 1}, {"a", json::Value(nullptr)}, {"m", "\n"}};
  // A fixed id lets the whole line be compared. Keys are sorted in the envelope and inside params
  // (z, a, m become a, m, z), null env members are still written, and quotes in values are
  // escaped.
  EXPECT_EQ(request_line(env, "00000000-0000-4000-8000-000000000000", "shelf.add", params),
            R"({"_env":{"context":null,"project_path":"/p/\"q\"","qovaspace":null},)"
            R"("id":"00000000-0000-4000-8000-000000000000","method":"shelf.add",)"
            R"("params":{"a":null,"m":"\n","z":1}})");
  // browser raw may send any JSON value as params.
  EXPECT_EQ(zorvel_test::without_id(request_line(env, "x", "m", json::Value(json::Array{1}))),
            R"({"_env":{"context":null,"project_path":"/p/\"q\"","qovaspace":null},)"
            R"("id":"x","method":"m","params":[1]})");
}

TEST(ExchangeRequest, IdIsVersion4) {
  // make_request_id returns an optional, so generating an id can fail; two successful calls must
  // differ.
  const std::optional<std::string> a = make_request_id();
  const std::optional<std::string> b = make_request_id();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(zorvel_test::has_v4_id(R"("id":")" + *a + "\"")) << *a;
  EXPECT_NE(*a, *b);
}

TEST(ExchangeConnect, PathsRejectedBeforeConnecting) {
  // The explicit length keeps the interior NUL. The path is rejected before any socket work, and
  // the connect hint is added to this error too.
  const common::Result<json::Value> nul =
      send_request(std::string("/tmp/a\0b", 8), {}, "ping", json::Object{});
  // NUL is valid UTF-8, so the path is shown as it is.
  EXPECT_EQ(nul.error(), std::string("could not connect to /tmp/a") + '\0' +
                             "b: paths must not contain interior null bytes (is Zorvel running and "
                             "Agent CLI enabled?)");
  const std::string long_path(104, 'a');
  // No "zorvel: " prefix at this level; the end-to-end tests show it added in the printed message.
  EXPECT_EQ(send_request(long_path, {}, "ping", json::Object{}).error(),
            "could not connect to " + long_path +
                ": path must be shorter than SUN_LEN (is Zorvel running and Agent CLI enabled?)");
}

TEST(ExchangeResponse, OkResultOrError) {
  struct Case {
    std::string line;
    std::optional<std::string> result;  // compact JSON
    std::string error;
  };
  const Case cases[] = {
      {"{\"ok\":true}\n", "null", ""},
      {"  {\"ok\":true,\"result\":[1]} \u3000\n", "[1]", ""},
      {"{\"ok\":true,\"ok\":false}", std::nullopt, "unknown: (no message)"},  // last key wins
      {"{\"ok\":false,\"error\":{\"code\":\"E\",\"message\":\"\"}}", std::nullopt, "E: "},
      {"{\"ok\":false,\"error\":{\"message\":\"m\"}}", std::nullopt, "unknown: m"},
      {"{\"ok\":false,\"error\":\"E\"}", std::nullopt, "unknown: (no message)"},
      {"{\"ok\":1,\"error\":{\"code\":\"C\",\"message\":7}}", std::nullopt, "C: (no message)"},
      {"\"ok\"", std::nullopt, "unknown: (no message)"},
      {"null", std::nullopt, "unknown: (no message)"},
      {"", std::nullopt, "server closed connection without response"},
  };
  for (const Case& c : cases) {
    const common::Result<json::Value> e = read_response(c.line);
    if (c.result) {
      ASSERT_TRUE(e.ok()) << c.line << " " << e.error();
      // Parsing the expected compact text makes the comparison between values, not between texts.
      json::Value expected = json::parse(*c.result).value();
      EXPECT_EQ(e.value(), expected) << c.line;
    } else {
      ASSERT_FALSE(e.ok()) << c.line;
      EXPECT_EQ(e.error(), c.error) << c.line;
    }
  }
}

}  // namespace
}  // namespace zorvel
