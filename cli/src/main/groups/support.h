// Pieces that every command group uses: binding a group's matches to one of its variants, reading
// a subcommand's values by argument id, and turning optional values into params members.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/src/main/render.h"
#include "common/args/args.h"
#include "common/json/value.h"

namespace zorvel::groups {

// Reads a subcommand's values by argument id. A required value that is missing yields a default
// and is remembered: `error()` then reports the first one in the order they were read, so reading
// the fields in declaration order reports the first missing field, as binding must.
class Fields {
 public:
  explicit Fields(const args::Matches& m) : m_(m) {}

  std::string text(std::string_view id);
  std::uint32_t u32(std::string_view id);
  std::int64_t i64(std::string_view id);
  bool flag(std::string_view id);

  std::optional<std::string> optional_text(std::string_view id) const { return m_.get_text(id); }
  std::optional<std::uint32_t> optional_u32(std::string_view id) const { return m_.get_u32(id); }
  std::optional<std::int64_t> optional_i64(std::string_view id) const { return m_.get_i64(id); }

  const std::optional<args::Error>& error() const { return error_; }

 private:
  template <class T>
  T take(args::BindResult<T> r);

  const args::Matches& m_;
  std::optional<args::Error> error_;
};

// One subcommand of a group: its name and how its own matches become the group's value.
template <class G>
struct SubcommandBinder {
  std::string_view name;
  args::BindResult<G> (*bind)(const args::Matches& sub);
};

// The group-level frame of binding: the chosen subcommand selects its binder by exact name.
template <class G>
args::BindResult<G> bind_subcommand(const args::Matches& group,
                                    std::span<const SubcommandBinder<G>> binders) {
  const args::Matches* sub = group.subcommand();
  if (sub == nullptr) return args::missing_subcommand();
  for (const auto& b : binders) {
    if (b.name == group.subcommand_name()) return b.bind(*sub);
  }
  return args::unrecognized_subcommand(group.subcommand_name());
}

// Finishes binding one variant: the variant, or the first missing required field.
template <class G, class V>
args::BindResult<G> finish(const Fields& f, V&& variant) {
  if (f.error()) return *f.error();
  return G{std::forward<V>(variant)};
}

// Params members for optional values: the value, or null when absent.
json::Value or_null(const std::optional<std::string>& v);
json::Value or_null(const std::optional<std::uint32_t>& v);
json::Value or_null(const std::optional<std::int64_t>& v);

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
