/*
 * Maps value bytes to dense indices with a linear-probing hash table laid over an arena that keeps
 * values in insertion order. A lookup hashes once, and FindSlot returns either the match or the
 * empty slot that Insert then fills. Insert may call Grow, so a slot number must not be kept
 * across an insertion.
 */
#include "parquet/encoding/column_dictionary.h"

#include "base/little_endian.h"

namespace rowhaul::parquet {
namespace {

// A power of two, as is every doubled size, so that masking a hash gives a slot.
constexpr size_t kInitialSlots = 1024;

uint64_t Mix(uint64_t a, uint64_t b) {
  const __uint128_t product = static_cast<__uint128_t>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

}  // namespace

ColumnDictionary::ColumnDictionary()
    : slots_(kInitialSlots, 0),
      slot_hashes_(kInitialSlots, 0),
      mask_(kInitialSlots - 1) {}

uint64_t ColumnDictionary::Hash(std::string_view value) {
  constexpr uint64_t kSeed = 0x9E3779B97F4A7C15ull;
  constexpr uint64_t kMul = 0xA0761D6478BD642Full;
  uint64_t h = kSeed ^ value.size();
  const char* p = value.data();
  size_t n = value.size();
  while (n >= 16) {
    h = Mix(LoadLittleEndian<uint64_t>(p) ^ kMul, LoadLittleEndian<uint64_t>(p + 8) ^ h);
    p += 16;
    n -= 16;
  }
  if (n >= 8) {
    // The two loads may overlap: for 11 bytes they start at 0 and 3 and together cover them all.
    h = Mix(LoadLittleEndian<uint64_t>(p) ^ kMul,
            LoadLittleEndian<uint64_t>(p + n - 8) ^ h);
  } else if (n > 0) {
    h = Mix(LoadLittleEndian<uint64_t>(p, n) ^ kMul, h ^ n);
  }
  return Mix(h, kMul ^ kSeed);
}

uint64_t ColumnDictionary::FindSlot(std::string_view value, uint64_t hash) const {
  uint64_t slot = hash & mask_;
  // Ends because Insert keeps at least half of the slots empty.
  while (slots_[slot] != 0) {
    if (slot_hashes_[slot] == hash && this->value(slots_[slot] - 1) == value) return slot;
    slot = (slot + 1) & mask_;
  }
  return slot;
}

uint32_t ColumnDictionary::Insert(std::string_view value, uint64_t hash, uint64_t slot) {
  const uint32_t index = static_cast<uint32_t>(values_.size());
  values_.Append(value);
  slots_[slot] = index + 1;
  slot_hashes_[slot] = hash;
  // The 513th value doubles 1024 slots to 2048.
  if (values_.size() * 2 > slots_.size()) Grow();
  return index;
}

uint32_t ColumnDictionary::IndexOf(std::string_view value) {
  const uint64_t hash = Hash(value);
  const uint64_t slot = FindSlot(value, hash);
  if (slots_[slot] != 0) return slots_[slot] - 1;
  return Insert(value, hash, slot);
}

std::optional<uint32_t> ColumnDictionary::IndexWithin(std::string_view value,
                                                      uint64_t page_body_limit) {
  const uint64_t hash = Hash(value);
  const uint64_t slot = FindSlot(value, hash);
  if (slots_[slot] != 0) return slots_[slot] - 1;
  // A new value of 10 bytes counts 14, and landing exactly on the limit is allowed. Known values
  // were returned above, whatever the limit.
  if (page_body_bytes() + 4 + value.size() > page_body_limit) return std::nullopt;
  return Insert(value, hash, slot);
}

bool ColumnDictionary::Contains(std::string_view value) const {
  return slots_[FindSlot(value, Hash(value))] != 0;
}

void ColumnDictionary::Grow() {
  std::vector<uint32_t> slots(slots_.size() * 2, 0);
  std::vector<uint64_t> hashes(slots.size(), 0);
  const uint64_t mask = slots.size() - 1;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] == 0) continue;
    // The stored hashes place entries without reading their values, and entries are distinct, so
    // no comparison is needed.
    uint64_t slot = slot_hashes_[i] & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = slots_[i];
    hashes[slot] = slot_hashes_[i];
  }
  slots_ = std::move(slots);
  slot_hashes_ = std::move(hashes);
  mask_ = mask;
}

}  // namespace rowhaul::parquet
