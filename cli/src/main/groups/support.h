// Pieces that the command groups share: renaming params members and reading results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/src/main/render.h"
#include "common/json/value.h"

namespace zorvel::groups {

// Moves the member `from`, which must exist (params_by_id holds every argument's id), to the key
// `to`: for a params key that the host names otherwise than the argument.
void rename(json::Object& params, std::string_view from, std::string to);

// The member `key` when it is an integer that a signed 64-bit value can hold; absent otherwise
// (missing, null, a text, a number with a fraction or exponent, or above the signed range).
std::optional<std::int64_t> i64_member(const json::Value& v, std::string_view key);

// True when `v` is an object whose member `key` is a text, the empty text included.
bool has_text(const json::Value& v, std::string_view key);

// "{label}: {id}\n", {id} being the text member "id" (default "?").
void append_id_line(std::string& out, std::string_view label, const json::Value& result);

// A rendering that consists of one list member: nothing at all when there is no list,
// `empty_text` for an empty one, otherwise `element` appends the text of each element in order.
template <class F>
void render_list(const json::Value& result, std::string_view key, std::string_view empty_text,
                 std::string& out, F&& element) {
  const json::Array* list = list_member(result, key);
  if (list == nullptr) return;
  if (list->empty()) {
    out += empty_text;
    return;
  }
  for (const json::Value& e : *list) element(e);
}

}  // namespace zorvel::groups
