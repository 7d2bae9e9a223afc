// What one subcommand sends: the host method name and its params value.
#pragma once

#include <string>

#include "common/json/value.h"

namespace zorvel {

struct Request {
  std::string method;  // e.g. "shelf.add"; for `browser raw`, the name the user gave
  json::Value params;  // an object (keys in ascending byte order) for every subcommand but `raw`
};

}  // namespace zorvel
