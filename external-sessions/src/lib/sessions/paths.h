// Path terms on raw file-system bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sessions {

// The last component, trailing slashes ignored; empty for "/", "" and paths ending in "..".
std::string_view file_name(std::string_view path);
// The text after the file name's last dot; none when the name has no dot, or only a leading one.
std::optional<std::string_view> file_extension(std::string_view path);
// The file name without its extension and the dot before it (the whole name without extension).
std::string_view file_stem(std::string_view path);
// The path with its extension (after the file name's last dot) replaced, or appended when it has
// none: replace_extension("a/x.y.json", "jsonl") == "a/x.y.jsonl".
std::string replace_extension(std::string_view path, std::string_view extension);
// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace sessions
