// Items whose matcher texts are given rather than taken from the ends of their paths, for tests
// and benchmarks: pushed into an item store one at a time, and column 0 of a batch's entry read
// back as a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "path-search/src/lib/entry_batch.h"
#include "path-search/src/lib/entry_batch_for_tests.h"
#include "path-search/src/lib/match/item_store.h"
#include "path-search/src/lib/matcher_text.h"

namespace pathsearch {

// Column 0 of an entry as a value.
inline MatcherText column0(const EntryBatch& batch, const EntryBatch::Entry& e) {
  MatcherText out;
  out.ascii = e.ascii;
  if (e.ascii) {
    out.bytes = std::string(batch.ascii_text(e));
  } else {
    out.chars = std::u32string(batch.units(e));
  }
  return out;
}

}  // namespace pathsearch

namespace pathsearch::match {

// Pushes a batch of the one entry that `add` puts in it; returns the item's index.
template <class Add>
std::uint32_t push_one(ItemStore& store, Add add) {
  thread_local EntryBatch one;
  one.clear();
  add(one);
  return store.push_batch(one);
}

// Appends one item whose matcher text is ASCII (`ascii_text`).
inline std::uint32_t push_ascii(ItemStore& store, std::string_view path,
                                std::string_view ascii_text) {
  return push_one(
      store, [&](EntryBatch& batch) { EntryBatchForTests::add_ascii(batch, path, ascii_text); });
}

// Appends one item whose matcher text is the code points `units`.
inline std::uint32_t push_units(ItemStore& store, std::string_view path,
                                std::u32string_view units) {
  return push_one(store,
                  [&](EntryBatch& batch) { EntryBatchForTests::add_units(batch, path, units); });
}

}  // namespace pathsearch::match
