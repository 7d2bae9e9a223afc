/*
 * Implements the shared helpers that the command groups use: moving one params member to a new
 * key, reading integer and text members of a result, and the one-line id acknowledgement.
 */
#include "cli/src/main/groups/support.h"

#include <utility>

namespace zorvel::groups {

void rename(json::Object& params, std::string_view from, std::string to) {
  // Extracting the node and reinserting it under the new key moves the value across without
  // copying it; find must hit, because `from` has to exist.
  auto node = params.extract(params.find(from));
  node.key() = std::move(to);
  params.insert(std::move(node));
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
