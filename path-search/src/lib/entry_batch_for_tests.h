// What tests and benchmarks add to an entry batch (entry_batch.h) besides what the walk adds: an
// entry whose column 0 is given rather than taken from the end of its path, so that a store or a
// matcher can be handed any text. Production code does not include this header.
#pragma once

#include <cstdint>
#include <string_view>

#include "path-search/src/lib/entry_batch.h"

namespace pathsearch {

struct EntryBatchForTests {
  // An entry whose column 0 is the ASCII bytes `text` (not copied again when they end `path`).
  static void add_ascii(EntryBatch& batch, std::string_view path, std::string_view text) {
    EntryBatch::Entry e = batch.begin_entry(path, true);
    if (path.ends_with(text)) {
      e.text_begin = e.path_begin + e.path_size - static_cast<std::uint32_t>(text.size());
    } else {
      e.text_begin = static_cast<std::uint32_t>(batch.bytes_.size());
      batch.bytes_.append(text);
    }
    e.text_size = static_cast<std::uint32_t>(text.size());
    batch.entries_.push_back(e);
  }
  // An entry whose column 0 is the code points `units`.
  static void add_units(EntryBatch& batch, std::string_view path, std::u32string_view units) {
    EntryBatch::Entry e = batch.begin_entry(path, false);
    e.text_begin = static_cast<std::uint32_t>(batch.units_.size());
    e.text_size = static_cast<std::uint32_t>(units.size());
    batch.units_.append(units);
    batch.entries_.push_back(e);
  }
};

}  // namespace pathsearch
