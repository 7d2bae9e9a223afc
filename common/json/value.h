// A dynamic JSON value shared by the three programs.
//
// Numbers keep the form they were read in: an integer literal that fits in 64 bits is held as an
// integer (unsigned when non-negative, signed when negative); every other number is a double.
// Objects keep their members in ascending byte order of their keys; when a read object repeats a
// key, the last occurrence wins.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

enum class Kind { Null, Bool, Int, UInt, Double, String, List, Map };  // List: array, Map: object

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // A non-negative signed integer is held as UInt, as the reader would hold it, so values built in
  // code compare equal to values read.
  Value(int i) : Value(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) : v_(integer(i)) {}
  Value(std::uint64_t u) : v_(u) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  // Integers: Int holds negative values only; UInt holds non-negative ones.
  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::List; }
  bool is_object() const { return kind() == Kind::Map; }

  bool as_bool() const { return std::get<bool>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The integer when this is an integer that a signed 64-bit value can hold.
  bool get_i64(std::int64_t& out) const;
  // The integer when this is a non-negative integer.
  bool get_u64(std::uint64_t& out) const;

  // Member lookup; nullptr when this is not an object or has no such member.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double,
                               std::string, Array, Object>;
  static Storage integer(std::int64_t i) {
    return i >= 0 ? Storage(static_cast<std::uint64_t>(i)) : Storage(i);
  }

  Storage v_;
};

// Compact JSON text of the value (so test failures print readable values).
std::ostream& operator<<(std::ostream& os, const Value& v);

}  // namespace json
