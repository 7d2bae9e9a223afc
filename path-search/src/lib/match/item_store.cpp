#include "path-search/src/lib/match/item_store.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pathsearch::match {
namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Where item `index` lives: segment s holds the indices [2^(s+B) - 2^B, 2^(s+B+1) - 2^B).
struct Slot {
  unsigned segment;
  std::uint32_t offset;
};

Slot slot_of(std::uint64_t index, unsigned first_bits) {
  const std::uint64_t v = index + (std::uint64_t{1} << first_bits);
  const unsigned top = static_cast<unsigned>(std::bit_width(v)) - 1;
  return {top - first_bits, static_cast<std::uint32_t>(v - (std::uint64_t{1} << top))};
}

}  // namespace

ItemStore::~ItemStore() {
  for (unsigned s = 0; s < kSegments; ++s) delete[] segments_[s];
}

char* ItemStore::allocate(std::size_t bytes, std::size_t align) {
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(chunk_pos_) % align) % align;
  if (chunk_pos_ == nullptr || pad + bytes > chunk_left_) {
    const std::size_t size = std::max(kChunkBytes, bytes + align);
    // Not zeroed: every byte is written before it is read.
    chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
    chunk_pos_ = chunks_.back().get();
    chunk_left_ = size;
    pad = (align - reinterpret_cast<std::uintptr_t>(chunk_pos_) % align) % align;
  }
  char* p = chunk_pos_ + pad;
  chunk_pos_ += pad + bytes;
  chunk_left_ -= pad + bytes;
  return p;
}

void ItemStore::make_room(std::uint32_t first, std::size_t n) {
  if (n == 0) return;
  const unsigned from = slot_of(first, kFirstSegmentBits).segment;
  const unsigned to = slot_of(first + n - 1, kFirstSegmentBits).segment;
  for (unsigned s = from; s <= to; ++s) {
    // Not initialised: every record is written before the count makes it visible.
    if (segments_[s] == nullptr) segments_[s] = new Record[std::size_t{1} << (s + kFirstSegmentBits)];
  }
}

ItemStore::Record& ItemStore::slot(std::uint32_t index) {
  const Slot slot = slot_of(index, kFirstSegmentBits);
  return segments_[slot.segment][slot.offset];
}

std::uint32_t ItemStore::push_batch(const EntryBatch& batch) {
  const std::vector<EntryBatch::Entry>& entries = batch.entries();
  const std::size_t n = entries.size();
  if (n == 0) return count();
  // The masks and the folded code points need no lock: they are made first, in buffers of the
  // calling thread that are kept from batch to batch.
  thread_local std::vector<std::uint64_t> masks;
  thread_local std::u32string folded;
  masks.resize(n);
  folded.clear();
  for (std::size_t k = 0; k < n; ++k) {
    const EntryBatch::Entry& e = entries[k];
    if (e.ascii) {
      const std::string_view text = batch.ascii_text(e);
      masks[k] = ascii_mask(reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<std::uint32_t>(text.size()));
    } else {
      const std::u32string_view units = batch.units(e);
      const auto m = static_cast<std::uint32_t>(units.size());
      const std::size_t at = folded.size();
      folded.resize(at + 2 * std::size_t{m});
      masks[k] = fold_units(units.data(), m, folded.data() + at, folded.data() + at + m);
    }
  }

  // Under the lock only the places are handed out: the batch's item numbers and its bytes in the
  // chunks. Whatever can fail (a chunk, a segment, room in `finished_`) is taken before the
  // numbers are, so a failure leaves no gap below later items.
  struct Place {
    char* path;
    char* text;  // where a text of its own goes; null for an ASCII text at the path's end
  };
  thread_local std::vector<Record> records;
  thread_local std::vector<Place> places;
  records.resize(n);
  places.resize(n);
  std::uint32_t first = 0;
  {
    locks::MutexLock lock(mu_);
    first = reserved_;
    make_room(first, n);
    // Room for every batch that may wait there: those waiting now, those being copied, this one.
    finished_.reserve(finished_.size() + pushing_ + 1);
    for (std::size_t k = 0; k < n; ++k) {
      const EntryBatch::Entry& e = entries[k];
      const std::string_view path = batch.path(e);
      Record& r = records[k];
      r.mask = masks[k];
      r.path_len = static_cast<std::uint32_t>(path.size());
      if (e.ascii) {
        const std::string_view text = batch.ascii_text(e);
        r.text_len = static_cast<std::uint32_t>(text.size());
        const bool tail = path.ends_with(text);
        char* p = allocate(path.size() + (tail ? 0 : text.size()), 1);
        places[k] = {p, tail ? nullptr : p + path.size()};
        r.text = tail ? p + path.size() - text.size() : p + path.size();
      } else {
        const std::size_t units = batch.units(e).size();
        r.text_len = static_cast<std::uint32_t>(units) | kUnicodeFlag;
        char* t = allocate(3 * units * sizeof(char32_t), alignof(char32_t));
        places[k] = {allocate(path.size(), 1), t};
        r.text = t;
      }
      r.path = places[k].path;
    }
    reserved_ = first + static_cast<std::uint32_t>(n);
    ++pushing_;
  }

  // The copies go outside the lock: their first touch of fresh memory is what costs, and the
  // walk's threads pay it side by side.
  const char32_t* next_folded = folded.data();
  for (std::size_t k = 0; k < n; ++k) {
    const EntryBatch::Entry& e = entries[k];
    const std::string_view path = batch.path(e);
    const Place& place = places[k];
    std::memcpy(place.path, path.data(), path.size());
    if (e.ascii) {
      const std::string_view text = batch.ascii_text(e);
      if (place.text != nullptr) std::memcpy(place.text, text.data(), text.size());
    } else {
      const std::u32string_view units = batch.units(e);
      char* t = place.text;
      std::memcpy(t, units.data(), units.size() * sizeof(char32_t));
      std::memcpy(t + units.size() * sizeof(char32_t), next_folded,
                  2 * units.size() * sizeof(char32_t));
      next_folded += 2 * units.size();
    }
    slot(first + static_cast<std::uint32_t>(k)) = records[k];
  }
  publish(first, static_cast<std::uint32_t>(n));
  return first;
}

void ItemStore::publish(std::uint32_t first, std::uint32_t n) {
  locks::MutexLock lock(mu_);
  --pushing_;
  std::uint32_t end = first + n;
  if (first != count_.load(std::memory_order_relaxed)) {
    // An earlier batch is still being copied: the one that completes the run publishes both.
    finished_.push_back({first, end});  // room was made when the numbers were handed out
    return;
  }
  for (bool more = true; more;) {
    more = false;
    for (std::size_t i = 0; i < finished_.size(); ++i) {
      if (finished_[i].first != end) continue;
      end = finished_[i].second;
      finished_[i] = finished_.back();
      finished_.pop_back();
      more = true;
      break;
    }
  }
  count_.store(end, std::memory_order_release);
}

const ItemStore::Record& ItemStore::record(std::uint32_t index) const {
  const Slot slot = slot_of(index, kFirstSegmentBits);
  return segments_[slot.segment][slot.offset];
}

ItemStore::Item ItemStore::get(std::uint32_t index) const {
  const Record& r = record(index);
  Item item{std::string_view(r.path, r.path_len), {}};
  item.text.mask = r.mask;
  item.text.len = r.text_len & ~kUnicodeFlag;
  if (r.text_len & kUnicodeFlag) {
    const auto* units = static_cast<const char32_t*>(r.text);
    item.text.orig = units;
    item.text.fold = units + item.text.len;
    item.text.norm = units + 2 * std::size_t{item.text.len};
  } else {
    item.text.bytes = static_cast<const unsigned char*>(r.text);
  }
  return item;
}

std::optional<ItemStore::Item> ItemStore::find(std::uint32_t index) const {
  if (index >= count()) return std::nullopt;
  return get(index);
}

}  // namespace pathsearch::match
