#include "cli/src/main/subcommand.h"

#include <string>
#include <type_traits>
#include <variant>

namespace zorvel {

namespace {

// A parsed value as a params member: null when absent; a 32-bit value goes out as the number it
// is (JSON values hold 64-bit integers).
json::Value param(const args::Value* v) {
  if (v == nullptr) return json::Value();
  return std::visit(
      [](const auto& x) -> json::Value {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::uint32_t>) {
          return static_cast<std::uint64_t>(x);
        } else {
          return x;
        }
      },
      *v);
}

}  // namespace

json::Object params_by_id(const Subcommand& row, const args::Matches& values) {
  json::Object params;
  for (const Argument& a : row.args) params.emplace(std::string(a.id), param(values.find(a.id)));
  return params;
}

Request send_by_id(const Subcommand& row, const args::Matches& values) {
  return {std::string(row.method), params_by_id(row, values)};
}

}  // namespace zorvel
