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
    chunks_.push_back(std::make_unique<char[]>(size));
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

void ItemStore::publish(const Record& r) {
  const std::uint32_t index = count_.load(std::memory_order_relaxed);
  const Slot slot = slot_of(index, kFirstSegmentBits);
  if (segments_[slot.segment] == nullptr) {
    segments_[slot.segment] = new Record[std::size_t{1} << (slot.segment + kFirstSegmentBits)];
  }
  segments_[slot.segment][slot.offset] = r;
  count_.store(index + 1, std::memory_order_release);
}

std::uint32_t ItemStore::push_ascii(std::string_view path, std::string_view ascii_text) {
  const auto* text_bytes = reinterpret_cast<const unsigned char*>(ascii_text.data());
  Record r{};
  r.mask = ascii_mask(text_bytes, static_cast<std::uint32_t>(ascii_text.size()));
  r.path_len = static_cast<std::uint32_t>(path.size());
  r.text_len = static_cast<std::uint32_t>(ascii_text.size());
  const bool tail =
      path.size() >= ascii_text.size() &&
      path.compare(path.size() - ascii_text.size(), ascii_text.size(), ascii_text) == 0;
  std::lock_guard lock(mu_);
  char* p = allocate(path.size() + (tail ? 0 : ascii_text.size()), 1);
  std::memcpy(p, path.data(), path.size());
  r.path = p;
  if (tail) {
    r.text = p + path.size() - ascii_text.size();
  } else {
    std::memcpy(p + path.size(), ascii_text.data(), ascii_text.size());
    r.text = p + path.size();
  }
  const std::uint32_t index = count_.load(std::memory_order_relaxed);
  publish(r);
  return index;
}

std::uint32_t ItemStore::push_units(std::string_view path, std::u32string_view units) {
  const auto n = static_cast<std::uint32_t>(units.size());
  thread_local std::u32string folded;
  folded.resize(2 * std::size_t{n});
  Record r{};
  r.mask = fold_units(units.data(), n, folded.data(), folded.data() + n);
  r.path_len = static_cast<std::uint32_t>(path.size());
  r.text_len = n | kUnicodeFlag;
  const std::size_t text_bytes = 3 * std::size_t{n} * sizeof(char32_t);
  std::lock_guard lock(mu_);
  char* t = allocate(text_bytes, alignof(char32_t));
  std::memcpy(t, units.data(), n * sizeof(char32_t));
  std::memcpy(t + n * sizeof(char32_t), folded.data(), 2 * std::size_t{n} * sizeof(char32_t));
  char* p = allocate(path.size(), 1);
  std::memcpy(p, path.data(), path.size());
  r.path = p;
  r.text = t;
  const std::uint32_t index = count_.load(std::memory_order_relaxed);
  publish(r);
  return index;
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
  std::lock_guard lock(mu_);
  std::size_t total = chunk_bytes_;
  for (unsigned s = 0; s < kSegments; ++s) {
    if (segments_[s]) total += (std::size_t{1} << (s + kFirstSegmentBits)) * sizeof(Record);
  }
  return total;
}

}  // namespace pathsearch::match
