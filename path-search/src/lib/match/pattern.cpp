#include "path-search/src/lib/match/pattern.h"

#include "common/text/grapheme.h"
#include "common/text/utf8.h"
#include "common/text/white_space.h"
#include "path-search/src/lib/match/chars.h"

namespace pathsearch::match {
namespace {

// Characters handled between two looks at the clock.
constexpr std::size_t kStretch = 4096;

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

}  // namespace

bool PatternParser::step(Clock::time_point until) {
  for (std::size_t done = 1; phase_ != Phase::Done; ++done) {
    if (done % kStretch == 0 && Clock::now() >= until) return false;
    switch (phase_) {
      case Phase::Split:
        split();
        break;
      case Phase::Units:
        unit();
        break;
      case Phase::Fold:
        fold();
        break;
      case Phase::Done:
        break;
    }
  }
  return true;
}

char32_t PatternParser::next_char() {
  const text::Decoded d = text::decode(query_, pos_);
  if (probe_ && pos_ <= *probe_) {
    const bool begins = probe_breaks_.begins_cluster(d.code_point);
    if (pos_ == *probe_) probe_begins_ = begins;
  }
  pos_ += d.length;
  return d.code_point;
}

// Atoms are split at unescaped white space; a backslash before white space is consumed.
void PatternParser::split() {
  if (pos_ == query_.size()) {
    if (text_.empty()) {
      std::u32string().swap(text_);
      phase_ = Phase::Done;
    } else {
      take_markers();
    }
    return;
  }
  // An atom holds at most as many characters as the query has bytes left: room once, for all.
  if (text_.empty() && text_.capacity() < query_.size() - pos_) text_.reserve(query_.size() - pos_);
  const char32_t c = next_char();
  if (c == U'\\' && pos_ < query_.size() &&
      text::is_white_space(text::decode(query_, pos_).code_point)) {
    text_.push_back(next_char());
  } else if (text::is_white_space(c)) {
    if (!text_.empty()) take_markers();
  } else {
    text_.push_back(c);
  }
}

void PatternParser::take_markers() {
  atom_ = Atom{};
  from_ = 0;
  to_ = text_.size();
  const auto rest = [this] { return std::u32string_view(text_).substr(from_, to_ - from_); };
  if (rest().starts_with(U"\\!")) {
    ++from_;
  } else {
    if (rest().starts_with(U"!")) {
      atom_.negated = true;
      ++from_;
    }
    if (rest().starts_with(U"\\^") || rest().starts_with(U"\\'")) {
      ++from_;
    } else if (rest().starts_with(U"^")) {
      atom_.kind = AtomKind::Prefix;
      ++from_;
    } else if (rest().starts_with(U"'")) {
      atom_.kind = AtomKind::Substring;
      ++from_;
    }
  }
  escaped_dollar_ = rest().ends_with(U"\\$");
  if (escaped_dollar_) {
    to_ -= 2;  // the "$" stays, as a character of the text
  } else if (!rest().empty() && text_[to_ - 1] == U'$') {
    atom_.kind = atom_.kind == AtomKind::Fuzzy ? AtomKind::Suffix : AtomKind::Exact;
    --to_;
  }
  if (atom_.negated && atom_.kind == AtomKind::Fuzzy) atom_.kind = AtomKind::Substring;
  units_ = text::ClusterUnits();
  atom_.needle.reserve(to_ - from_ + (escaped_dollar_ ? 1 : 0));  // a unit per character at most
  at_ = from_;
  phase_ = Phase::Units;
}

// Paths are matched in units of grapheme clusters, each standing for the first character of its
// composed form; a needle is cut the same way, so that "e" + U+0301 typed in a query is the unit
// "é", as it is in a path, whichever form either was written in.
void PatternParser::unit() {
  if (at_ < to_) {
    units_.push(text_[at_++], atom_.needle);
  } else if (escaped_dollar_) {
    units_.push(U'$', atom_.needle);
    escaped_dollar_ = false;
  } else {
    units_.finish(atom_.needle);
    atom_.normalize = true;
    at_ = 0;
    phase_ = Phase::Fold;
  }
}

void PatternParser::fold() {
  if (at_ < atom_.needle.size()) {
    char32_t& c = atom_.needle[at_++];
    c = fold_char(c);
    if (strip_diacritics(c) != c) atom_.normalize = false;
    if (c < 0x80) {
      atom_.mask |= mask_bit(static_cast<unsigned char>(c));
    } else {
      atom_.ascii = false;
    }
    return;
  }
  if (!atom_.needle.empty()) {
    if (!atom_.negated) pattern_.mask |= atom_.mask;
    pattern_.atoms.push_back(std::move(atom_));
  }
  text_.clear();
  phase_ = Phase::Split;
}

Pattern parse_pattern(std::string_view query) {
  PatternParser parser(query);
  parser.step(PatternParser::Clock::time_point::max());
  return parser.take();
}

bool extension_narrows(std::string_view previous, const Pattern& previous_pattern,
                       bool continues_cluster) {
  if (!previous.empty() && (previous.back() == '\\' || previous.back() == '$')) return false;
  if (continues_cluster) return false;
  return previous_pattern.atoms.empty() || !previous_pattern.atoms.back().negated;
}

bool extension_narrows(std::string_view previous, std::string_view query) {
  const bool continues_cluster = !previous.empty() && query.size() > previous.size() &&
                                 !begins_cluster_at(query, previous.size());
  return extension_narrows(previous, parse_pattern(previous), continues_cluster);
}

}  // namespace pathsearch::match
