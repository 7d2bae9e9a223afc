/*
 * Out-of-line accessors of Value: integer reads that cross between the signed and unsigned forms
 * only when the number fits, member lookup, and stream output as compact JSON.
 */
#include "common/json/value.h"

#include <limits>
#include <ostream>

#include "common/json/writer.h"

namespace json {

bool Value::get_i64(std::int64_t& out) const {
  if (const auto* i = std::get_if<std::int64_t>(&v_)) {
    out = *i;
    return true;
  }
  if (const auto* u = std::get_if<std::uint64_t>(&v_)) {
    // A UInt above 2^63 − 1 (2^63, say) has no signed form, so this returns false and leaves `out`
    // as it was.
    if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(*u);
    return true;
  }
  return false;
}

bool Value::get_u64(std::uint64_t& out) const {
  if (const auto* u = std::get_if<std::uint64_t>(&v_)) {
    out = *u;
    return true;
  }
  if (const auto* i = std::get_if<std::int64_t>(&v_)) {
    if (*i < 0) return false;
    out = static_cast<std::uint64_t>(*i);
    return true;
  }
  return false;
}

const Value* Value::find(std::string_view key) const {
  const auto* o = std::get_if<Object>(&v_);
  if (!o) return nullptr;
  // The std::less<> comparator lets the string_view key be looked up without building a
  // std::string.
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

std::ostream& operator<<(std::ostream& os, const Value& v) {
  return os << to_compact(v);
}

}  // namespace json
