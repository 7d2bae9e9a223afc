// One ignore file (".gitignore", ".ignore", "info/exclude", the global excludes file, or a set
// of override globs) compiled for matching paths relative to the folder the file applies to.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "path-search/src/lib/walk/glob.h"

namespace pathsearch {

enum class IgnoreMatch : std::uint8_t { None, Ignore, Whitelist };

// One line of an ignore file.
struct IgnorePattern {
  std::string glob;                // without "!", the anchoring "/" and the trailing "/"
  bool negated = false;            // "!": a match keeps the path
  bool dir_only = false;           // trailing "/": matches folders only
  bool basename = false;           // no "/" inside: matched against the last path component
  std::size_t literal_prefix = 0;  // bytes before the first glob special character
  bool suffix = false;             // "*<literal>" on a base name: a plain suffix test
  // The glob after its literal prefix, compiled; none when there is nothing after the prefix, for
  // a suffix test, or when it is malformed (it then matches nothing).
  std::optional<Glob> rest;
  // Why the glob after its literal prefix cannot be compiled, or "" when it can.
  std::string problem;
};

// Parses one line; false for blank lines, comments and lines that hold no pattern.
bool parse_ignore_line(std::string_view line, IgnorePattern& out);

class IgnoreFile {
 public:
  IgnoreFile() = default;
  // Compiles every line of `contents`; lines that hold no pattern are skipped.
  explicit IgnoreFile(std::string_view contents);
  void add(IgnorePattern pattern);

  bool empty() const { return patterns_.empty(); }
  std::size_t size() const { return patterns_.size(); }

  // The decision of the last pattern that matches `relative` (no leading "/"), a folder when
  // `is_dir`.
  IgnoreMatch match(std::string_view relative, bool is_dir) const;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index =
      std::unordered_map<std::string, std::vector<std::uint32_t>, NameHash, std::equal_to<>>;

  // Index of the last pattern matching, or -1.
  long last_match(std::string_view relative, std::string_view base, bool is_dir) const;
  bool matches(const IgnorePattern& p, std::string_view relative, std::string_view base,
               bool is_dir) const;

  std::vector<IgnorePattern> patterns_;
  // Cheap shapes, looked up instead of scanned: literal base names ("build", "node_modules")
  // and "*<literal>" base-name suffixes indexed by their last "."-extension (".o", ".log").
  // Each list holds pattern indices in ascending order.
  Index by_name_;
  Index by_extension_;
  // The lengths of the keys of each index (bit min(length, 63)): most names are not looked up
  // at all, as most have a length that no key has.
  std::uint64_t name_lengths_ = 0;
  std::uint64_t extension_lengths_ = 0;
  std::vector<std::uint32_t> others_;  // everything else, ascending
};

}  // namespace pathsearch
