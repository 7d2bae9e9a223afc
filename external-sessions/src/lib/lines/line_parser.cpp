// GCC 12 at -O3 reports a null dereference inside simdjson's inlined tape access (a unique_ptr
// it cannot prove set); the tape is always allocated once a parse has succeeded.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "external-sessions/src/lib/lines/line_parser.h"

#include <simdjson.h>

#include <algorithm>
#include <optional>

#include "common/json/reader.h"
#include "common/platform/os_error.h"
#include "external-sessions/src/lib/lines/large_read_gate.h"
#include "external-sessions/src/lib/lines/line_reader.h"

namespace sessions {
namespace {

// The nesting limit shared with the exact reader: 128 levels of arrays and objects are accepted.
constexpr std::size_t kMaxDepth = 128;
// Longer lines go straight to the exact reader: the fast parser sizes its index buffers by the
// input, several times its length, and would keep them for the rest of the run.
constexpr std::size_t kFastPathMaxBytes = std::size_t{8} << 20;

bool valid_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

}  // namespace

static_assert(kLinePadding >= simdjson::SIMDJSON_PADDING);

// ---------------------------------------------------------------------------------------------
// LineParser

namespace {

// The fast parser's own depth limit, one above the shared limit. It counts an object nested at the
// shared limit as one level deeper than an array there, and so would refuse some lines the exact
// reader accepts; lines it passes are held to the shared limit by within_depth().
constexpr std::size_t kFastParserDepth = kMaxDepth + 1;
// The fast parser's buffers are sized by the longest line so far (several times its length).
// Transcript lines are mostly small: start at this size, grow by doubling, and after a large line
// start again small, so one such line does not keep its buffers for the run.
constexpr std::size_t kInitialCapacity = std::size_t{64} << 10;

}  // namespace

struct LineParser::State {
  simdjson::dom::parser parser;
  std::size_t capacity = 0;
  json::Value exact_value;  // the exact reader's value of the last line parse_in_place took

  // Makes the parser ready for a line of `size` bytes (at most kFastPathMaxBytes); false when
  // memory runs short, and the line is left to the exact reader.
  bool reserve(std::size_t size) {
    // Most lines fit the buffers as they are: that test stays where the parse is.
    if (size <= capacity && capacity <= kLargeReadBytes) return true;
    return resize(size);
  }
  bool resize(std::size_t size) {
    if (capacity > kLargeReadBytes && size <= kLargeReadBytes) release();
    if (size <= capacity) return true;
    std::size_t wanted = std::max({size, 2 * capacity, kInitialCapacity});
    if (parser.allocate(wanted, kFastParserDepth) != simdjson::SUCCESS) {
      parser = simdjson::dom::parser();
      capacity = 0;
      return false;
    }
    capacity = wanted;
    return true;
  }

  // Lets go of what a large line left behind.
  void release() {
    exact_value = json::Value();
    if (capacity > kLargeReadBytes) {
      parser = simdjson::dom::parser();
      capacity = 0;
    }
  }
};

LineParser::LineParser() : state_(std::make_unique<State>()) {}
LineParser::LineParser(LineParser&&) noexcept = default;
LineParser& LineParser::operator=(LineParser&&) noexcept = default;
LineParser::~LineParser() = default;

namespace {

// The fast parser rejects what the exact reader rejects (control characters inside strings,
// unpaired surrogate escapes, nesting beyond its own limit, numbers beyond a double). Both read
// the integer -0 as the integer 0 (only "-0.0" and the like become the double -0.0). A line that
// holds an integer zero and "-0" not followed by a digit is still read again by the exact reader,
// which settles what such a value is (rare: only such lines pay for it).
bool may_hold_negative_zero(std::string_view line) {
  for (std::size_t pos = line.find("-0"); pos != std::string_view::npos;
       pos = line.find("-0", pos + 2)) {
    if (pos + 2 == line.size() || line[pos + 2] < '0' || line[pos + 2] > '9') return true;
  }
  return false;
}

// Converts a parsed element; false when the value needs the exact reader (nesting beyond the
// limit). `saw_zero` is set when an integer 0 was converted.
bool convert(simdjson::dom::element e, json::Value& out, std::size_t depth, bool& saw_zero) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      if (depth >= kMaxDepth) return false;
      json::Array array;
      simdjson::dom::array elements = e.get_array().value_unsafe();
      for (simdjson::dom::element child : elements) {
        array.emplace_back();
        if (!convert(child, array.back(), depth + 1, saw_zero)) return false;
      }
      out = json::Value(std::move(array));
      return true;
    }
    case element_type::OBJECT: {
      if (depth >= kMaxDepth) return false;
      json::Object object;
      simdjson::dom::object fields = e.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair field : fields) {
        json::Value v;
        if (!convert(field.value, v, depth + 1, saw_zero)) return false;
        // A repeated key: the last one wins.
        object.insert_or_assign(std::string(field.key), std::move(v));
      }
      out = json::Value(std::move(object));
      return true;
    }
    case element_type::INT64: {
      std::int64_t i = e.get_int64().value_unsafe();
      // Non-negative integers are held unsigned, as the exact reader holds them.
      if (i >= 0) {
        out = json::Value(static_cast<std::uint64_t>(i));
      } else {
        out = json::Value(i);
      }
      if (i == 0) saw_zero = true;
      return true;
    }
    case element_type::UINT64:
      out = json::Value(e.get_uint64().value_unsafe());
      return true;
    case element_type::DOUBLE: {
      out = json::Value(e.get_double().value_unsafe());
      return true;
    }
    case element_type::STRING:
      out = json::Value(std::string(e.get_string().value_unsafe()));
      return true;
    case element_type::BOOL:
      out = json::Value(e.get_bool().value_unsafe());
      return true;
    case element_type::NULL_VALUE:
      out = json::Value();
      return true;
  }
  return false;
}

// Whether convert() takes a parsed element (its nesting is within the limit), without building
// anything.
bool fits(simdjson::dom::element e, std::size_t depth) {
  using simdjson::dom::element_type;
  if (e.type() == element_type::ARRAY) {
    if (depth >= kMaxDepth) return false;
    simdjson::dom::array elements = e.get_array().value_unsafe();
    for (simdjson::dom::element child : elements) {
      if (!fits(child, depth + 1)) return false;
    }
  } else if (e.type() == element_type::OBJECT) {
    if (depth >= kMaxDepth) return false;
    simdjson::dom::object fields = e.get_object().value_unsafe();
    for (simdjson::dom::key_value_pair field : fields) {
      if (!fits(field.value, depth + 1)) return false;
    }
  }
  return true;
}

// The value of `line`, which the fast parser read as `root`, as the exact reader holds it;
// nothing when only the exact reader can tell (nesting beyond the limit, a possible "-0").
std::optional<json::Value> converted(simdjson::dom::element root, std::string_view line) {
  bool saw_zero = false;
  json::Value value;
  if (!convert(root, value, 0, saw_zero) || (saw_zero && may_hold_negative_zero(line))) {
    return std::nullopt;
  }
  return value;
}

common::Result<json::Value> parse_exactly(std::string_view line) {
  json::ParseResult exact = json::parse(line, json::ReadOptions{kMaxDepth});
  if (!exact.ok()) return common::Failure(exact.error().message());
  return std::move(exact.value());
}

}  // namespace

common::Result<json::Value> LineParser::parse(std::string_view line) {
  if (line.size() <= kFastPathMaxBytes && state_->reserve(line.size())) {
    simdjson::dom::element root;
    if (state_->parser.parse(line.data(), line.size(), true).get(root) == simdjson::SUCCESS) {
      if (std::optional<json::Value> value = converted(root, line)) return std::move(*value);
    }
  }
  // The fast parser's buffers for a large line go before the exact reader builds its value.
  state_->release();
  return parse_exactly(line);
}

namespace {

// Whether a document the fast parser accepted stays within the shared nesting limit. Nesting
// deeper than the limit takes an opening and a closing character per level, so a line with fewer
// structural characters than that needs no walk (the fast parser counted them while indexing).
bool within_depth(const simdjson::dom::parser& parser, simdjson::dom::element root) {
  if (parser.implementation->n_structural_indexes < 2 * (kMaxDepth + 1)) return true;
  return fits(root, 0);
}

}  // namespace

void LineParser::release() {
  state_->release();
}

common::Result<LineValue, LineError> LineParser::parse_in_place(std::string_view line,
                                                                bool padded) {
  State& s = *state_;
  if (line.size() <= kFastPathMaxBytes && s.reserve(line.size())) {
    simdjson::dom::element root;
    if (s.parser.parse(line.data(), line.size(), !padded).get(root) == simdjson::SUCCESS &&
        within_depth(s.parser, root)) {
      return LineValue(root);
    }
  }
  // Refused by the fast parser (or too large for it, or its buffers could not be had). Both parsers
  // take only UTF-8, so a line that is not is a read problem rather than a JSON one; otherwise the
  // exact reader has the last word, once the fast parser's buffers for a large line have gone.
  s.release();
  if (!valid_utf8(line)) {
    return common::Failure(
        LineError{LineError::Kind::InvalidUtf8, std::string(platform::kInvalidUtf8Message)});
  }
  json::ParseResult exact = json::parse(line, json::ReadOptions{kMaxDepth});
  if (!exact.ok())
    return common::Failure(LineError{LineError::Kind::InvalidJson, exact.error().message()});
  s.exact_value = std::move(exact.value());
  return LineValue(s.exact_value);
}

common::Result<json::Value> LineParser::take_value(const LineValue& value, std::string_view line) {
  if (!value.is_fast_) {
    if (value.exact_ == &state_->exact_value) return std::move(state_->exact_value);
    return value.exact_ != nullptr ? *value.exact_ : json::Value();
  }
  if (std::optional<json::Value> kept = converted(value.fast_, line)) return std::move(*kept);
  return parse_exactly(line);
}

}  // namespace sessions
