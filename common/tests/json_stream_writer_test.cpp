#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "common/json/stream_writer.h"
#include "common/json/writer.h"

namespace {

using json::Array;
using json::Layout;
using json::Object;
using json::StreamWriter;
using json::Value;

// The text that `write` streams in one layout. With `drain`, the text written so far is moved out
// of the writer's string after every call, as a caller that hands lines on in pieces does: the
// pieces must add up to the same text.
std::string streamed(Layout layout,
                     const std::function<void(StreamWriter&, const std::function<void()>&)>& write,
                     bool drain = false) {
  std::string out;
  std::string collected;
  StreamWriter w(out, layout);
  write(w, [&] {
    if (!drain) return;
    collected += out;
    out.clear();
  });
  return collected + out;
}

// Any integer type, signed or not, in plain decimal. (Strings and doubles reach the streaming
// writer through the value writers, whose tests cover their texts.)
TEST(StreamWriter, IntegersOfEveryWidth) {
  std::string out;
  StreamWriter w(out);
  w.begin_array();
  w.integer(std::numeric_limits<std::uint64_t>::max());
  w.integer(std::numeric_limits<std::int64_t>::min());
  w.integer(std::numeric_limits<std::uint32_t>::max());
  w.integer(std::int8_t{-128});
  w.integer(std::uint8_t{255});
  w.integer(0);
  w.end_array();
  EXPECT_EQ(out, "[18446744073709551615,-9223372036854775808,4294967295,-128,255,0]");
}

// Containers opened by hand, nested, empty, after a key and after another container, with the
// text moved out after every call or not at all: the layouts of the value writers, to the byte.
TEST(StreamWriter, ContainersByHandLaidOutAsWholeValues) {
  const auto write = [](StreamWriter& w, const std::function<void()>& drain) {
    w.begin_object();
    drain();
    w.key("a").begin_array();
    drain();
    w.integer(1);
    drain();
    w.begin_object();
    w.end_object();
    drain();
    w.begin_array();
    w.null();
    w.boolean(false);
    w.end_array();
    drain();
    w.begin_object();
    w.key("k").value(Value(Array{Value(true), Value(Object{})}));
    drain();
    w.end_object();
    w.string("s");
    drain();
    w.end_array();
    drain();
    w.key("b").begin_array();
    w.end_array();
    w.key("c").begin_object();
    w.key("d").number(0.5);
    drain();
    w.end_object();
    drain();
    w.key("e").boolean(true);
    w.end_object();
  };
  const Value same(Object{
      {"a",
       Value(Array{Value(1), Value(Object{}), Value(Array{Value(), Value(false)}),
                   Value(Object{{"k", Value(Array{Value(true), Value(Object{})})}}), Value("s")})},
      {"b", Value(Array{})},
      {"c", Value(Object{{"d", Value(0.5)}})},
      {"e", Value(true)}});
  const std::string compact =
      R"({"a":[1,{},[null,false],{"k":[true,{}]},"s"],"b":[],"c":{"d":0.5},"e":true})";
  ASSERT_EQ(json::to_compact(same), compact);
  for (const bool drain : {false, true}) {
    EXPECT_EQ(streamed(Layout::Compact, write, drain), compact);
    EXPECT_EQ(streamed(Layout::Pretty, write, drain), json::to_pretty(same));
  }
  EXPECT_EQ(streamed(Layout::Pretty, write),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    {},\n"
            "    [\n"
            "      null,\n"
            "      false\n"
            "    ],\n"
            "    {\n"
            "      \"k\": [\n"
            "        true,\n"
            "        {}\n"
            "      ]\n"
            "    },\n"
            "    \"s\"\n"
            "  ],\n"
            "  \"b\": [],\n"
            "  \"c\": {\n"
            "    \"d\": 0.5\n"
            "  },\n"
            "  \"e\": true\n"
            "}");
}

}  // namespace
