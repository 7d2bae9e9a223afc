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

}  // namespace pathsearch
