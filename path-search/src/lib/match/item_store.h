// The concurrent, append-only item store: many walk threads append while ranking runs read.
//
// Items are numbered in the order of their appends. Readers take `count()` first and then read
// only items below it: an item is counted only once it is completely stored, so a reader never
// sees a partly written item. Nothing is ever moved or freed while the store lives.
//
// Memory: the bytes of all items live in large arena chunks. A record is 32 bytes: pointers to
// the full path and to the matcher text, the prefilter mask and two lengths. An ASCII matcher
// text that is the tail of the full path (the usual case: the path relative to its root) is not
// stored a second time. Other texts keep three arrays of code points (as stored, folded, folded
// without diacritics) so that a ranking run does no Unicode work.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/locks/mutex.h"
#include "path-search/src/lib/entry_batch.h"
#include "path-search/src/lib/match/score.h"

namespace pathsearch::match {

class ItemStore {
 public:
  struct Item {
    std::string_view path;  // the full path
    ItemText text;          // the matcher text of column 0
  };

  ItemStore() = default;
  ItemStore(const ItemStore&) = delete;
  ItemStore& operator=(const ItemStore&) = delete;
  ~ItemStore();

  // Appends the entries of `batch` in their order (each entry's path and column 0 become an
  // item) and makes them visible together; safe from any number of threads at once. A batch's
  // numbers and bytes are handed out under the lock and filled in outside it. Returns the index
  // of the first.
  std::uint32_t push_batch(const EntryBatch& batch);

  // The number of completely stored items.
  std::uint32_t count() const { return count_.load(std::memory_order_acquire); }

  // The item at `index`, which must be below a value `count()` returned.
  Item get(std::uint32_t index) const;
  // The item at `index`, or nothing when it is not (yet) completely stored.
  std::optional<Item> find(std::uint32_t index) const;

 private:
  struct Record {
    const char* path;
    const void* text;
    std::uint64_t mask;
    std::uint32_t path_len;
    std::uint32_t text_len;  // the top bit marks a code-point text
  };
  static constexpr std::uint32_t kUnicodeFlag = 0x80000000u;
  static constexpr unsigned kFirstSegmentBits = 10;
  static constexpr unsigned kSegments = 32 - kFirstSegmentBits;

  char* allocate(std::size_t bytes, std::size_t align) REQUIRES(mu_);
  // Makes room for the records [first, first + n).
  void make_room(std::uint32_t first, std::size_t n) REQUIRES(mu_);
  // The record of an item number handed out to the caller, whose room has been made.
  Record& slot(std::uint32_t index);
  // Counts the items [first, first + n) once every item below them is counted too.
  void publish(std::uint32_t first, std::uint32_t n);
  const Record& record(std::uint32_t index) const;

  mutable locks::Mutex mu_;
  std::atomic<std::uint32_t> count_{0};
  // Segment s holds 2^(s + kFirstSegmentBits) records. A segment is made under mu_; a record is
  // written, without the lock, by the thread its number went to, before the count makes it
  // visible, and read without the lock below that count.
  std::array<Record*, kSegments> segments_{};
  // Item numbers handed out to batches: those below `count_` are stored; the others are being
  // copied by their threads (`pushing_` of them), and those copied already wait in `finished_`
  // (as [first, end) ranges) for the earlier ones.
  std::uint32_t reserved_ GUARDED_BY(mu_) = 0;
  std::size_t pushing_ GUARDED_BY(mu_) = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> finished_ GUARDED_BY(mu_);
  std::vector<std::unique_ptr<char[]>> chunks_ GUARDED_BY(mu_);
  char* chunk_pos_ GUARDED_BY(mu_) = nullptr;
  std::size_t chunk_left_ GUARDED_BY(mu_) = 0;
};

}  // namespace pathsearch::match
