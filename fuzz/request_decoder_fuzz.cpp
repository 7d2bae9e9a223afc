// The request decoder of the path-search helper: any line decodes to a request or to an error
// text with the reader's position; a line that decodes is one well-formed JSON value (a skipped
// member may hold a number that no double can hold); and a decoded request, written again in the
// object form and in the array form, decodes to the same request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/cursor.h"
#include "common/json/writer.h"
#include "fuzz/fuzz_support.h"
#include "path-search/src/main/request.h"

namespace {

using namespace pathsearch_helper;

bool same(const Request& a, const Request& b) {
  if (a.index() != b.index()) return false;
  if (const auto* s = std::get_if<StartParams>(&a)) {
    const auto& t = std::get<StartParams>(b);
    return s->session_id == t.session_id && s->roots == t.roots;
  }
  if (const auto* u = std::get_if<UpdateParams>(&a)) {
    const auto& t = std::get<UpdateParams>(b);
    return u->session_id == t.session_id && u->query == t.query;
  }
  return std::get<StopParams>(a).session_id == std::get<StopParams>(b).session_id;
}

std::string quoted(std::string_view s) {
  return json::to_compact(json::Value(std::string(s)));
}

// The request as an object-form line and as an array-form line.
std::pair<std::string, std::string> encode(const Request& r) {
  std::string method, fields_object, fields_array;
  if (const auto* s = std::get_if<StartParams>(&r)) {
    std::string roots = "[";
    for (std::size_t i = 0; i < s->roots.size(); ++i) {
      roots += (i ? "," : "") + quoted(s->roots[i]);
    }
    roots += "]";
    method = "start";
    fields_object = "{\"sessionId\":" + quoted(s->session_id) + ",\"roots\":" + roots + "}";
    fields_array = "[" + quoted(s->session_id) + "," + roots + "]";
  } else if (const auto* u = std::get_if<UpdateParams>(&r)) {
    method = "update";
    fields_object =
        "{\"query\":" + quoted(u->query) + ",\"sessionId\":" + quoted(u->session_id) + "}";
    fields_array = "[" + quoted(u->session_id) + "," + quoted(u->query) + "]";
  } else {
    method = "stop";
    fields_object = "{\"sessionId\":" + quoted(std::get<StopParams>(r).session_id) + "}";
    fields_array = "[" + quoted(std::get<StopParams>(r).session_id) + "]";
  }
  return {"{\"params\":" + fields_object + ",\"method\":\"" + method + "\"}",
          "[\"" + method + "\"," + fields_array + "]"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  // The main loop splits its input at line feeds: the decoder never sees one.
  if (line.find('\n') != std::string_view::npos) return 0;
  const common::Result<Request> r = decode_request(line);
  if (!r) {
    const std::size_t at = r.error().rfind(" at line 1 column ");
    FUZZ_CHECK(at != std::string::npos && at > 0);
    const std::string column = r.error().substr(at + 18);
    FUZZ_CHECK(!column.empty() && column.find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(std::stoul(column) <= line.size());
    return 0;
  }
  json::Cursor whole(line);
  FUZZ_CHECK(whole.skip_value() && whole.expect_end());
  const auto [object_line, array_line] = encode(r.value());
  for (const std::string& again : {object_line, array_line}) {
    const common::Result<Request> d = decode_request(again);
    FUZZ_CHECK(d.ok() && same(d.value(), r.value()));
  }
  return 0;
}
