#include "path-search/src/main/request.h"

#include <array>
#include <optional>
#include <utility>

#include "common/json/cursor.h"
#include "common/json/reader.h"

namespace pathsearch_helper {

namespace {

enum class Method { Start, Update, Stop };

constexpr std::array<std::string_view, 3> kMethodNames = {"start", "update", "stop"};
constexpr std::string_view kEnumName = "adjacently tagged enum Request";

// The params type of each method: its name, as error texts give it, and its fields in declared
// order. Only "roots" is a list; every other field is a string.
struct ParamsType {
  std::string_view name;
  std::array<std::string_view, 2> fields;
  std::size_t field_count;
};

const ParamsType& params_type(Method method) {
  static const ParamsType kTypes[] = {
      {"StartParams", {"sessionId", "roots"}, 2},
      {"UpdateParams", {"sessionId", "query"}, 2},
      {"StopParams", {"sessionId", ""}, 1},
  };
  return kTypes[static_cast<int>(method)];
}

bool is_list_field(std::string_view name) {
  return name == "roots";
}

std::string elements_text(std::size_t n) {
  return n == 1 ? "1 element" : std::to_string(n) + " elements";
}

// The values of a method's params, by field position.
struct ParamsValues {
  std::array<std::optional<std::string>, 2> text;
  std::optional<std::vector<std::string>> list;

  bool has(std::size_t i, std::string_view name) const {
    return is_list_field(name) ? list.has_value() : text[i].has_value();
  }
};

// A value read whole and held until its method is known ("params" before "method"). Unlike a
// json::Value it keeps its members in document order, repeats included, so the params read
// from it report the same errors as params read from the line.
struct HeldMember;
struct Held {
  enum class Kind { Scalar, Array, Object };
  Kind kind = Kind::Scalar;
  json::Value scalar;
  // A number that no double can hold: well formed, so no error while it is only held (a member
  // that is skipped need not be representable), but "number out of range" once a field needs it.
  bool out_of_range = false;
  std::vector<Held> elements;
  // A named struct rather than std::pair: a pair of the still incomplete Held is refused by
  // some standard libraries (clang with libstdc++), a vector of an incomplete type is not.
  std::vector<HeldMember> members;

  std::string describe() const {
    if (kind == Kind::Array) return "sequence";
    if (kind == Kind::Object) return "map";
    return json::describe_unexpected(scalar);
  }
};

struct HeldMember {
  std::string key;
  Held value;
};

Request make_request(Method method, ParamsValues&& values) {
  switch (method) {
    case Method::Start:
      return StartParams{std::move(*values.text[0]), std::move(*values.list)};
    case Method::Update:
      return UpdateParams{std::move(*values.text[0]), std::move(*values.text[1])};
    case Method::Stop:
      break;
  }
  return StopParams{std::move(*values.text[0])};
}

class Decoder {
 public:
  explicit Decoder(std::string_view line) : line_(line), c_(line) {}

  common::Result<Request> run() {
    std::optional<Request> request = top_level();
    if (request && c_.expect_end()) return std::move(*request);
    return common::Failure(c_.error().message());
  }

 private:
  std::optional<Request> top_level() {
    int b = c_.peek();
    if (b == '{') return object_form();
    if (b == '[') return array_form();
    invalid_type_here(kEnumName);
    return std::nullopt;
  }

  // --- errors -------------------------------------------------------------------------------

  // Turns a failed check (already recorded in the cursor) into an empty result.
  static std::nullopt_t none(bool) { return std::nullopt; }

  // The value at the cursor is not of the expected type: describe it (reading a scalar whole, so
  // a malformed one gives the reader's own error instead) and fail.
  bool invalid_type_here(std::string_view expected) {
    int b = c_.peek();
    if (b == '[' || b == '{') {
      return c_.fail_at_next(invalid_type(b == '[' ? "sequence" : "map", expected));
    }
    json::Value v;
    if (!c_.read_value(v)) return false;
    return c_.fail(invalid_type(json::describe_unexpected(v), expected));
  }

  static std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
  }

  bool missing_field(std::string_view name) {
    return c_.fail("missing field `" + std::string(name) + "`");
  }
  bool duplicate_field(std::string_view name) {
    return c_.fail("duplicate field `" + std::string(name) + "`");
  }

  std::optional<Method> method_named(const std::string& name) {
    for (std::size_t i = 0; i < kMethodNames.size(); ++i) {
      if (name == kMethodNames[i]) return static_cast<Method>(i);
    }
    c_.fail("unknown variant `" + name + "`, expected one of `start`, `update`, `stop`");
    return std::nullopt;
  }

  // --- the two forms --------------------------------------------------------------------------

  // The next member that is "method" or "params"; other members are skipped. Empty at the end of
  // the object or on an error.
  std::optional<std::string> next_tag_or_content() {
    std::string key;
    while (c_.next_key(key)) {
      if (key == "method" || key == "params") return key;
      if (!c_.skip_value()) return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<Request> object_form() {
    c_.begin_object();
    std::optional<std::string> first = next_tag_or_content();
    if (!c_.ok()) return std::nullopt;
    if (!first) return none(missing_field("method"));

    std::optional<Request> request;
    if (*first == "method") {
      std::optional<Method> method = object_method();
      if (!method) return std::nullopt;
      std::optional<std::string> second = next_tag_or_content();
      if (!c_.ok()) return std::nullopt;
      if (!second) return none(missing_field("params"));
      if (*second == "method") return none(duplicate_field("method"));
      request = params_from_line(*method);
    } else {
      Held held;
      if (!read_held(held)) return std::nullopt;
      std::optional<std::string> second = next_tag_or_content();
      if (!c_.ok()) return std::nullopt;
      if (!second) return none(missing_field("method"));
      if (*second == "params") return none(duplicate_field("params"));
      std::optional<Method> method = object_method();
      if (!method) return std::nullopt;
      request = params_from_held(*method, held);
    }
    if (!request) return std::nullopt;
    // A repeated "method" or "params" is an error even after a complete request.
    if (std::optional<std::string> extra = next_tag_or_content()) {
      duplicate_field(*extra);
      return std::nullopt;
    }
    if (!c_.ok()) return std::nullopt;
    return request;
  }

  std::optional<Request> array_form() {
    c_.begin_array();
    if (!c_.has_next_element()) {
      if (c_.ok()) c_.fail("invalid length 0, expected " + std::string(kEnumName));
      return std::nullopt;
    }
    if (c_.peek() != '"') return none(invalid_type_here("variant identifier"));
    std::string name;
    if (!c_.read_string(name)) return std::nullopt;
    std::optional<Method> method = method_named(name);
    if (!method) return std::nullopt;
    if (!c_.has_next_element()) {
      if (c_.ok()) c_.fail("invalid length 1, expected " + std::string(kEnumName));
      return std::nullopt;
    }
    std::optional<Request> request = params_from_line(*method);
    if (!request || !end_of_sequence()) return std::nullopt;
    return request;
  }

  // After the last element that a sequence may hold, read directly from the line: more elements
  // are "trailing characters" ("trailing comma" when the comma closes the list).
  bool end_of_sequence() {
    if (!c_.has_next_element()) return c_.ok();
    return c_.fail("trailing characters");
  }

  // The method name in the object form: a string, or an object whose one member is named after
  // the method and holds null.
  std::optional<Method> object_method() {
    int b = c_.peek();
    std::string name;
    if (b == '"') {
      if (!c_.read_string(name)) return std::nullopt;
      return method_named(name);
    }
    if (b != '{') {
      if (b == json::Cursor::kEnd) {
        c_.skip_value();  // the reader's own end-of-text error
      } else {
        c_.fail_at_next("expected value");
      }
      return std::nullopt;
    }
    c_.begin_object();
    if (!c_.next_key(name)) {
      if (c_.ok()) c_.fail("expected value");
      return std::nullopt;
    }
    std::optional<Method> method = method_named(name);
    if (!method) return std::nullopt;
    if (c_.peek() != 'n') return none(invalid_type_here("unit"));
    if (!c_.skip_value()) return std::nullopt;
    if (c_.peek() != '}') {
      if (c_.peek() == json::Cursor::kEnd) {
        c_.next_key(name);  // the reader's own end-of-object error
      } else {
        c_.fail_at_next("expected value");
      }
      return std::nullopt;
    }
    c_.next_key(name);  // consumes the '}'
    return method;
  }

  // --- params read directly from the line ---------------------------------------------------

  bool string_from_line(std::optional<std::string>& out) {
    if (c_.peek() != '"') return invalid_type_here("a string");
    std::string s;
    if (!c_.read_string(s)) return false;
    out = std::move(s);
    return true;
  }

  bool list_from_line(std::optional<std::vector<std::string>>& out) {
    if (c_.peek() != '[') return invalid_type_here("a sequence");
    c_.begin_array();
    std::vector<std::string> items;
    while (c_.has_next_element()) {
      std::optional<std::string> item;
      if (!string_from_line(item)) return false;
      items.push_back(std::move(*item));
    }
    if (!c_.ok()) return false;
    out = std::move(items);
    return true;
  }

  bool field_from_line(std::string_view name, std::size_t i, ParamsValues& values) {
    return is_list_field(name) ? list_from_line(values.list) : string_from_line(values.text[i]);
  }

  std::optional<Request> params_from_line(Method method) {
    const ParamsType& type = params_type(method);
    ParamsValues values;
    int b = c_.peek();
    if (b == '[') {
      c_.begin_array();
      for (std::size_t i = 0; i < type.field_count; ++i) {
        if (!c_.has_next_element()) {
          if (c_.ok()) too_few_elements(type, i);
          return std::nullopt;
        }
        if (!field_from_line(type.fields[i], i, values)) return std::nullopt;
      }
      if (!end_of_sequence()) return std::nullopt;
      return make_request(method, std::move(values));
    }
    if (b != '{') return none(invalid_type_here("struct " + std::string(type.name)));
    c_.begin_object();
    std::string key;
    while (c_.next_key(key)) {
      std::optional<std::size_t> i = field_index(type, key);
      if (!i) {
        if (!c_.skip_value()) return std::nullopt;
        continue;
      }
      if (values.has(*i, key)) return none(duplicate_field(key));
      if (!field_from_line(key, *i, values)) return std::nullopt;
    }
    if (!c_.ok() || !all_fields_present(type, values)) return std::nullopt;
    return make_request(method, std::move(values));
  }

  static std::optional<std::size_t> field_index(const ParamsType& type, std::string_view key) {
    for (std::size_t i = 0; i < type.field_count; ++i) {
      if (key == type.fields[i]) return i;
    }
    return std::nullopt;
  }

  bool all_fields_present(const ParamsType& type, const ParamsValues& values) {
    for (std::size_t i = 0; i < type.field_count; ++i) {
      if (!values.has(i, type.fields[i])) return missing_field(type.fields[i]);
    }
    return true;
  }

  bool too_few_elements(const ParamsType& type, std::size_t found) {
    return c_.fail("invalid length " + std::to_string(found) + ", expected struct " +
                   std::string(type.name) + " with " + elements_text(type.field_count));
  }

  // --- the held value and the params read from it -------------------------------------------

  bool read_held(Held& out) {
    int b = c_.peek();
    if (b == '{') {
      out.kind = Held::Kind::Object;
      c_.begin_object();
      std::string key;
      while (c_.next_key(key)) {
        out.members.push_back(HeldMember{std::move(key), Held{}});
        if (!read_held(out.members.back().value)) return false;
      }
      return c_.ok();
    }
    if (b == '[') {
      out.kind = Held::Kind::Array;
      c_.begin_array();
      while (c_.has_next_element()) {
        out.elements.emplace_back();
        if (!read_held(out.elements.back())) return false;
      }
      return c_.ok();
    }
    if (b == '-' || (b >= '0' && b <= '9')) {
      // Checked as a skipped value is; converted apart, so that a range error stays unreported
      // until a field needs the number.
      const std::size_t start = c_.offset();
      if (!c_.skip_value()) return false;
      json::ParseResult number = json::parse(line_.substr(start, c_.offset() - start));
      out.out_of_range = !number.ok();
      out.scalar = number.ok() ? std::move(number).value() : json::Value();
      return true;
    }
    return c_.read_value(out.scalar);
  }

  // A held value of another type than the one expected; a number that no double can hold gives
  // the error that reading it from the line gives.
  bool held_type_error(const Held& v, std::string_view expected) {
    if (v.out_of_range) return c_.fail("number out of range");
    return c_.fail(invalid_type(v.describe(), expected));
  }

  bool string_from_held(const Held& v, std::optional<std::string>& out) {
    if (v.kind != Held::Kind::Scalar || !v.scalar.is_string())
      return held_type_error(v, "a string");
    out = v.scalar.as_string();
    return true;
  }

  bool field_from_held(std::string_view name, std::size_t i, const Held& v, ParamsValues& values) {
    if (!is_list_field(name)) return string_from_held(v, values.text[i]);
    if (v.kind != Held::Kind::Array) return held_type_error(v, "a sequence");
    std::vector<std::string> items;
    for (const Held& element : v.elements) {
      std::optional<std::string> item;
      if (!string_from_held(element, item)) return false;
      items.push_back(std::move(*item));
    }
    values.list = std::move(items);
    return true;
  }

  std::optional<Request> params_from_held(Method method, const Held& held) {
    const ParamsType& type = params_type(method);
    ParamsValues values;
    if (held.kind == Held::Kind::Array) {
      for (std::size_t i = 0; i < type.field_count; ++i) {
        if (i == held.elements.size()) return none(too_few_elements(type, i));
        if (!field_from_held(type.fields[i], i, held.elements[i], values)) return std::nullopt;
      }
      if (held.elements.size() > type.field_count) {
        c_.fail("invalid length " + std::to_string(held.elements.size()) + ", expected " +
                elements_text(type.field_count) + " in sequence");
        return std::nullopt;
      }
      return make_request(method, std::move(values));
    }
    if (held.kind != Held::Kind::Object) {
      return none(held_type_error(held, "struct " + std::string(type.name)));
    }
    for (const auto& [key, value] : held.members) {
      std::optional<std::size_t> i = field_index(type, key);
      if (!i) continue;
      if (values.has(*i, key)) return none(duplicate_field(key));
      if (!field_from_held(key, *i, value, values)) return std::nullopt;
    }
    if (!all_fields_present(type, values)) return std::nullopt;
    return make_request(method, std::move(values));
  }

  std::string_view line_;
  json::Cursor c_;
};

}  // namespace

common::Result<Request> decode_request(std::string_view line) {
  return Decoder(line).run();
}

}  // namespace pathsearch_helper
