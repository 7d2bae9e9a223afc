#include "cli/src/main/groups/support.h"

#include <utility>

namespace zorvel::groups {

template <class T>
T Fields::take(args::BindResult<T> r) {
  if (r.ok()) return std::move(r).value();
  if (!error_) error_ = r.error();
  return T{};
}

std::string Fields::text(std::string_view id) {
  return take(args::require_text(m_, id));
}
std::uint32_t Fields::u32(std::string_view id) {
  return take(args::require_u32(m_, id));
}
std::int64_t Fields::i64(std::string_view id) {
  return take(args::require_i64(m_, id));
}
bool Fields::flag(std::string_view id) {
  return take(args::require_flag(m_, id));
}

json::Value or_null(const std::optional<std::string>& v) {
  return v ? json::Value(*v) : json::Value();
}

json::Value or_null(const std::optional<std::uint32_t>& v) {
  return v ? json::Value(static_cast<std::uint64_t>(*v)) : json::Value();
}

json::Value or_null(const std::optional<std::int64_t>& v) {
  return v ? json::Value(*v) : json::Value();
}

std::optional<std::int64_t> i64_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  std::int64_t n = 0;
  if (m == nullptr || !m->get_i64(n)) return std::nullopt;
  return n;
}

bool has_text(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr && m->is_string();
}

void append_id_line(std::string& out, std::string_view label, const json::Value& result) {
  out += label;
  out += ": ";
  out += text_member(result, "id", "?");
  out += "\n";
}

}  // namespace zorvel::groups
