// Request lines of the path-search helper: one JSON value per line, decoded straight from the
// text so that errors come in document order with the reader's position.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result/result.h"

namespace pathsearch_helper {

struct StartParams {
  std::string session_id;
  std::vector<std::string> roots;
};

struct UpdateParams {
  std::string session_id;
  std::string query;
};

struct StopParams {
  std::string session_id;
};

using Request = std::variant<StartParams, UpdateParams, StopParams>;

// Decodes one line (without its line end, not trimmed); the error text ends in
// " at line 1 column N".
common::Result<Request> decode_request(std::string_view line);

}  // namespace pathsearch_helper
