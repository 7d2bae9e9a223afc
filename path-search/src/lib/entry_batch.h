// The seam between the walk and the item store: the walk hands what it finds to an `Injector`
// in batches of entries, each with the matcher text of its path relative to its root, and the
// item store takes the batch as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "path-search/src/lib/matcher_text.h"

namespace pathsearch {

// Entries that one walk thread hands to the item store together, so that the store is locked
// and the matcher told once per batch rather than once per entry. The buffers are reused from
// batch to batch: adding an entry allocates nothing once they have grown.
class EntryBatch {
 public:
  struct Entry {
    std::uint32_t path_begin = 0;  // the full path, in `bytes`
    std::uint32_t path_size = 0;
    std::uint32_t text_begin = 0;  // column 0: in `bytes` when ASCII, else in `units`
    std::uint32_t text_size = 0;
    bool ascii = true;
  };

  // Adds an entry: its full path (the root's text followed by the names below it) and column 0,
  // the matcher text of its path relative to its root, which ends the full path (so it is not
  // copied again): the last `relative_size` bytes. `ascii` tells whether that matcher text is
  // its bytes (see is_ascii_matcher_text).
  void add(std::string_view path, std::size_t relative_size, bool ascii);
  // The same with the relative path given as text (its last bytes must be `path`'s).
  void add(std::string_view path, std::string_view relative) {
    add(path, relative.size(), is_ascii_matcher_text(relative));
  }
  void clear() {
    bytes_.clear();
    units_.clear();
    entries_.clear();
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

  std::string_view path(const Entry& e) const {
    return {bytes_.data() + e.path_begin, e.path_size};
  }
  std::string_view ascii_text(const Entry& e) const {
    return {bytes_.data() + e.text_begin, e.text_size};
  }
  std::u32string_view units(const Entry& e) const {
    return {units_.data() + e.text_begin, e.text_size};
  }

 private:
  // What tests add to a batch besides what the walk adds (entry_batch_for_tests.h).
  friend struct EntryBatchForTests;

  // An entry whose path has been appended; its column 0 is still to be set.
  Entry begin_entry(std::string_view path, bool ascii);

  std::string bytes_;
  std::u32string units_;
  std::vector<Entry> entries_;
};

// Where the walk puts what it finds. Implemented over the matcher's item store.
// `push` is called from all walk threads at once and must be safe for that; it must not block
// on the matcher thread. After each batch the implementation lets the matcher know (at most
// once per batch).
class Injector {
 public:
  virtual ~Injector() = default;
  virtual void push(const EntryBatch& batch) = 0;
};

}  // namespace pathsearch
