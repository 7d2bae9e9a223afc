#include "path-search/src/lib/match/pattern.h"

#include "common/text/grapheme.h"
#include "common/text/utf8.h"
#include "common/text/white_space.h"
#include "path-search/src/lib/match/chars.h"

namespace pathsearch::match {
namespace {

// Splits at unescaped white space; a backslash before white space is consumed.
std::vector<std::u32string> split_atoms(const std::u32string& q) {
  std::vector<std::u32string> atoms;
  std::u32string cur;
  for (std::size_t i = 0; i < q.size(); ++i) {
    const char32_t c = q[i];
    if (c == U'\\' && i + 1 < q.size() && text::is_white_space(q[i + 1])) {
      cur.push_back(q[++i]);
    } else if (text::is_white_space(c)) {
      if (!cur.empty()) atoms.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) atoms.push_back(std::move(cur));
  return atoms;
}

bool starts_with(const std::u32string& s, std::u32string_view prefix) {
  return std::u32string_view(s).starts_with(prefix);
}

// Paths are matched in units of grapheme clusters, each standing for the first character of its
// composed form; a needle is cut the same way, so that "e" + U+0301 typed in a query is the unit
// "é", as it is in a path, whichever form either was written in.
std::u32string cluster_units(const std::u32string& chars) {
  std::u32string out;
  text::ClusterUnits units;
  for (const char32_t c : chars) units.push(c, out);
  units.finish(out);
  return out;
}

// Whether a grapheme cluster of `text` begins at byte `at`: false when `at` cuts a character.
bool begins_cluster_at(std::string_view text, std::size_t at) {
  text::ClusterBreaks breaks;
  for (std::size_t i = 0; i <= at && i < text.size();) {
    const text::Decoded d = text::decode(text, i);
    const bool begins = breaks.begins_cluster(d.code_point);
    if (i == at) return begins;
    i += d.length;
  }
  return false;
}

Atom make_atom(std::u32string text) {
  Atom atom;
  if (starts_with(text, U"\\!")) {
    text.erase(0, 1);
  } else {
    if (starts_with(text, U"!")) {
      atom.negated = true;
      text.erase(0, 1);
    }
    if (starts_with(text, U"\\^") || starts_with(text, U"\\'")) {
      text.erase(0, 1);
    } else if (starts_with(text, U"^")) {
      atom.kind = AtomKind::Prefix;
      text.erase(0, 1);
    } else if (starts_with(text, U"'")) {
      atom.kind = AtomKind::Substring;
      text.erase(0, 1);
    }
  }
  if (std::u32string_view(text).ends_with(U"\\$")) {
    text.erase(text.size() - 2, 1);
  } else if (!text.empty() && text.back() == U'$') {
    atom.kind = atom.kind == AtomKind::Fuzzy ? AtomKind::Suffix : AtomKind::Exact;
    text.pop_back();
  }
  if (atom.negated && atom.kind == AtomKind::Fuzzy) atom.kind = AtomKind::Substring;

  text = cluster_units(text);
  atom.normalize = true;
  for (char32_t& c : text) {
    c = fold_char(c);
    if (strip_diacritics(c) != c) atom.normalize = false;
    if (c < 0x80) {
      atom.mask |= mask_bit(static_cast<unsigned char>(c));
    } else {
      atom.ascii = false;
    }
  }
  atom.needle = std::move(text);
  return atom;
}

}  // namespace

Pattern parse_pattern(std::string_view query) {
  Pattern pattern;
  for (std::u32string& text : split_atoms(text::to_code_points(query))) {
    Atom atom = make_atom(std::move(text));
    if (atom.needle.empty()) continue;
    if (!atom.negated) pattern.mask |= atom.mask;
    pattern.atoms.push_back(std::move(atom));
  }
  return pattern;
}

bool extension_narrows(std::string_view previous, std::string_view query) {
  if (!previous.empty() && (previous.back() == '\\' || previous.back() == '$')) return false;
  if (!previous.empty() && query.size() > previous.size() &&
      !begins_cluster_at(query, previous.size())) {
    return false;
  }
  const Pattern p = parse_pattern(previous);
  return p.atoms.empty() || !p.atoms.back().negated;
}

}  // namespace pathsearch::match
