// A read-only view of a value in a parsed transcript line, whichever parser produced it: the fast
// parser's document (read in place, nothing copied) or the exact reader's json::Value (long lines,
// and lines the fast parser refuses). The rules that read lines (entries, summaries, search) are
// written once against this view.
#pragma once

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "common/json/value.h"

namespace sessions {

class LineValue {
 public:
  // JSON null.
  LineValue() = default;
  explicit LineValue(const json::Value& value) : exact_(&value) {}
  explicit LineValue(simdjson::dom::element element) : fast_(element), is_fast_(true) {}

  bool is_string() const { return is(simdjson::dom::element_type::STRING, json::Kind::String); }
  bool is_array() const { return is(simdjson::dom::element_type::ARRAY, json::Kind::List); }
  bool is_object() const { return is(simdjson::dom::element_type::OBJECT, json::Kind::Map); }
  // The text of a string; empty for anything else.
  std::string_view as_string() const {
    if (is_fast_) {
      std::string_view s;
      return fast_.get_string().get(s) == simdjson::SUCCESS ? s : std::string_view();
    }
    return exact_ != nullptr && exact_->is_string() ? std::string_view(exact_->as_string())
                                                    : std::string_view();
  }

  // The member's value; null when this is not an object or has no such member. Of repeated
  // names the last one counts, as in the exact reader's objects.
  LineValue member(std::string_view name) const;
  // The member's text when it is a string (the empty string included), else nothing.
  std::optional<std::string_view> string_member(std::string_view name) const;

  // The members named in `names` (at most 32), in one pass over the object: element i is
  // names[i]'s value as member() gives it.
  template <std::size_t N>
  std::array<LineValue, N> members(const std::array<std::string_view, N>& names) const {
    static_assert(N <= 32);
    std::array<LineValue, N> out;
    members_into(names.data(), N, out.data());
    return out;
  }
  // The same for a list of names known at run time: out[i] is names[i]'s value; `out` has room
  // for names.size() values.
  void members_into(std::span<const std::string_view> names, LineValue* out) const {
    members_into(names.data(), names.size(), out);
  }

  // Calls `f(LineValue)` for each element of an array, in order; nothing for other values.
  template <class F>
  void for_each_element(F&& f) const {
    if (is_fast_) {
      simdjson::dom::array array;
      if (fast_.get_array().get(array) != simdjson::SUCCESS) return;
      for (simdjson::dom::element e : array) f(LineValue(e));
    } else if (exact_ != nullptr && exact_->is_array()) {
      for (const json::Value& e : exact_->as_array()) f(LineValue(e));
    }
  }

 private:
  friend class LineParser;  // keeps the values it made (LineParser::take_value)

  bool is(simdjson::dom::element_type fast, json::Kind exact) const {
    if (is_fast_) return fast_.type() == fast;
    return exact_ != nullptr && exact_->kind() == exact;
  }
  void members_into(const std::string_view* names, std::size_t count, LineValue* out) const;

  const json::Value* exact_ = nullptr;  // set for the exact reader's values
  simdjson::dom::element fast_;         // set when is_fast_
  bool is_fast_ = false;
};

}  // namespace sessions
