#include "external-sessions/src/lib/lines/line_value.h"

#include <algorithm>
#include <cstdint>

namespace sessions {
namespace {

// Member names are short: a byte loop beats a call to memcmp for each candidate.
bool same_name(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != name[i]) return false;
  }
  return true;
}

}  // namespace

LineValue LineValue::member(std::string_view name) const {
  LineValue found;
  members_into(&name, 1, &found);
  return found;
}

void LineValue::members_into(const std::string_view* names, std::size_t count,
                             LineValue* out) const {
  if (!is_fast_) {
    for (std::size_t i = 0; i < count; ++i) {
      const json::Value* m = exact_ != nullptr ? exact_->find(names[i]) : nullptr;
      if (m != nullptr) out[i] = LineValue(*m);
    }
    return;
  }
  simdjson::dom::object object;
  if (fast_.get_object().get(object) != simdjson::SUCCESS) return;
  // The names of each length (the longest share the last slot): most keys match no name in
  // length, and are passed over after one look-up.
  constexpr std::size_t kSlots = 16;
  std::uint32_t by_length[kSlots] = {};
  for (std::size_t i = 0; i < count && i < 32; ++i) {
    by_length[std::min(names[i].size(), kSlots - 1)] |= std::uint32_t{1} << i;
  }
  // The fast parser keeps every member as written and its own look-up finds the first; the
  // exact reader keeps the last of repeated names, so the whole object is walked.
  for (simdjson::dom::key_value_pair field : object) {
    const std::string_view key = field.key;
    for (std::uint32_t candidates = by_length[std::min(key.size(), kSlots - 1)]; candidates != 0;
         candidates &= candidates - 1) {
      std::size_t i = static_cast<std::size_t>(__builtin_ctz(candidates));
      if (same_name(key, names[i])) out[i] = LineValue(field.value);
    }
  }
}

std::optional<std::string_view> LineValue::string_member(std::string_view name) const {
  LineValue m = member(name);
  if (!m.is_string()) return std::nullopt;
  return m.as_string();
}

}  // namespace sessions
