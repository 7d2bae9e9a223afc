// A walk thread's batch of entries for the item store: full paths and column-0 texts back to
// back in buffers that are kept from batch to batch.
#include "path-search/src/lib/entry_batch.h"

namespace pathsearch {

EntryBatch::Entry EntryBatch::begin_entry(std::string_view path, bool ascii) {
  Entry e;
  e.path_begin = static_cast<std::uint32_t>(bytes_.size());
  e.path_size = static_cast<std::uint32_t>(path.size());
  e.ascii = ascii;
  bytes_.append(path);
  return e;
}

void EntryBatch::add(std::string_view path, std::size_t relative_size, bool ascii) {
  Entry e = begin_entry(path, ascii);
  if (ascii) {
    e.text_begin = e.path_begin + e.path_size - static_cast<std::uint32_t>(relative_size);
    e.text_size = static_cast<std::uint32_t>(relative_size);
  } else {
    e.text_begin = static_cast<std::uint32_t>(units_.size());
    append_matcher_units(path.substr(path.size() - relative_size), units_);
    e.text_size = static_cast<std::uint32_t>(units_.size()) - e.text_begin;
  }
  entries_.push_back(e);
}

void EntryBatch::add_ascii(std::string_view path, std::string_view text) {
  Entry e = begin_entry(path, true);
  if (path.ends_with(text)) {
    e.text_begin = e.path_begin + e.path_size - static_cast<std::uint32_t>(text.size());
  } else {
    e.text_begin = static_cast<std::uint32_t>(bytes_.size());
    bytes_.append(text);
  }
  e.text_size = static_cast<std::uint32_t>(text.size());
  entries_.push_back(e);
}

void EntryBatch::add_units(std::string_view path, std::u32string_view units) {
  Entry e = begin_entry(path, false);
  e.text_begin = static_cast<std::uint32_t>(units_.size());
  e.text_size = static_cast<std::uint32_t>(units.size());
  units_.append(units);
  entries_.push_back(e);
}

MatcherText EntryBatch::column0(const Entry& e) const {
  MatcherText out;
  out.ascii = e.ascii;
  if (e.ascii) {
    out.bytes = std::string(ascii_text(e));
  } else {
    out.chars = std::u32string(units(e));
  }
  return out;
}

}  // namespace pathsearch
