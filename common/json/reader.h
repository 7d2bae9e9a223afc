// Reading a whole JSON text into a Value, and describing a value in error texts. The grammar, the
// numbers and the error positions are the cursor's (cursor.h).
#pragma once

#include <string>
#include <string_view>

#include "common/json/cursor.h"
#include "common/json/value.h"
#include "common/result/result.h"

namespace json {

// A whole JSON text's value, or where and why it is not one.
using ParseResult = common::Result<Value, ParseError>;

// Parses one whole JSON text (surrounding JSON white space allowed, nothing else after it).
ParseResult parse(std::string_view text, const ReadOptions& options = {});

// The short description of a value found where another was expected, for texts such as
// "invalid type: K, expected a string": "unit value", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"" (JSON-quoted), "sequence", "map".
std::string describe_unexpected(const Value& v);

}  // namespace json
