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
    chunk_bytes_ += size;
    chunk_pos_ = chunks_.back().get();
    chunk_left_ = size;
    pad = (align - reinterpret_cast<std::uintptr_t>(chunk_pos_) % align) % align;
  }
  char* p = chunk_pos_ + pad;
  chunk_pos_ += pad + bytes;
  chunk_left_ -= pad + bytes;
  return p;
}

ItemStore::Record& ItemStore::slot(std::uint32_t index) {
  const Slot slot = slot_of(index, kFirstSegmentBits);
  if (segments_[slot.segment] == nullptr) {
    segments_[slot.segment] = new Record[std::size_t{1} << (slot.segment + kFirstSegmentBits)];
  }
  return segments_[slot.segment][slot.offset];
}

std::uint32_t ItemStore::push_batch(const EntryBatch& batch) {
  const std::vector<EntryBatch::Entry>& entries = batch.entries();
  // The masks and the folded code points need no lock: they are made first, in buffers of the
  // calling thread that are kept from batch to batch.
  thread_local std::vector<std::uint64_t> masks;
  thread_local std::u32string folded;
  masks.resize(entries.size());
  folded.clear();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const EntryBatch::Entry& e = entries[k];
    if (e.ascii) {
      const std::string_view text = batch.ascii_text(e);
      masks[k] = ascii_mask(reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<std::uint32_t>(text.size()));
    } else {
      const std::u32string_view units = batch.units(e);
      const auto n = static_cast<std::uint32_t>(units.size());
      const std::size_t at = folded.size();
      folded.resize(at + 2 * std::size_t{n});
      masks[k] = fold_units(units.data(), n, folded.data() + at, folded.data() + at + n);
    }
  }

  locks::MutexLock lock(mu_);
  const std::uint32_t first = count_.load(std::memory_order_relaxed);
  const char32_t* next_folded = folded.data();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const EntryBatch::Entry& e = entries[k];
    const std::string_view path = batch.path(e);
    Record r{};
    r.mask = masks[k];
    r.path_len = static_cast<std::uint32_t>(path.size());
    if (e.ascii) {
      const std::string_view text = batch.ascii_text(e);
      r.text_len = static_cast<std::uint32_t>(text.size());
      const bool tail = path.ends_with(text);
      char* p = allocate(path.size() + (tail ? 0 : text.size()), 1);
      std::memcpy(p, path.data(), path.size());
      r.path = p;
      if (tail) {
        r.text = p + path.size() - text.size();
      } else {
        std::memcpy(p + path.size(), text.data(), text.size());
        r.text = p + path.size();
      }
    } else {
      const std::u32string_view units = batch.units(e);
      const std::size_t n = units.size();
      r.text_len = static_cast<std::uint32_t>(n) | kUnicodeFlag;
      char* t = allocate(3 * n * sizeof(char32_t), alignof(char32_t));
      std::memcpy(t, units.data(), n * sizeof(char32_t));
      std::memcpy(t + n * sizeof(char32_t), next_folded, 2 * n * sizeof(char32_t));
      next_folded += 2 * n;
      char* p = allocate(path.size(), 1);
      std::memcpy(p, path.data(), path.size());
      r.path = p;
      r.text = t;
    }
    slot(first + static_cast<std::uint32_t>(k)) = r;
  }
  count_.store(first + static_cast<std::uint32_t>(entries.size()), std::memory_order_release);
  return first;
}

std::uint32_t ItemStore::push_ascii(std::string_view path, std::string_view ascii_text) {
  thread_local EntryBatch one;
  one.clear();
  one.add_ascii(path, ascii_text);
  return push_batch(one);
}

std::uint32_t ItemStore::push_units(std::string_view path, std::u32string_view units) {
  thread_local EntryBatch one;
  one.clear();
  one.add_units(path, units);
  return push_batch(one);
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

std::size_t ItemStore::bytes_held() const {
  locks::MutexLock lock(mu_);
  std::size_t total = chunk_bytes_;
  for (unsigned s = 0; s < kSegments; ++s) {
    if (segments_[s]) total += (std::size_t{1} << (s + kFirstSegmentBits)) * sizeof(Record);
  }
  return total;
}

}  // namespace pathsearch::match
