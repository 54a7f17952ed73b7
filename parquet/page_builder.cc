/*
 * Turns a block of one column's entries into finished pages, each a serialised header followed by
 * a compressed body. MakeDictionaryPages picks a traits type from the leaf's physical type and
 * order; MakePages then cuts the block, chooses each page's encoding, fills body_ and works out
 * the bounds before Finish compresses. The steps share body_, compressed_ and indices_ as scratch,
 * so StartBody has to run before values are appended. The caller's dictionary keeps its contents
 * and full state between calls, so the order of the blocks affects the pages.
 */
#include "parquet/page_builder.h"

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "base/little_endian.h"
#include "parquet/metadata.h"
#include "parquet/rle_encoder.h"
#include "parquet/statistics_truncation.h"
#include "parquet/value_order.h"

namespace rowhaul::parquet {
namespace {

// Per kind of value: the size counted towards the page limit, the PLAIN
// bytes, the statistics bytes and the sort order.
template <typename T>
struct FixedTraits {
  using Value = T;
  static constexpr bool kShortenable = false;
  static uint64_t Size(const T&) { return sizeof(T); }
  static std::string_view Bytes(const T& v) {
    return {reinterpret_cast<const char*>(&v), sizeof(T)};
  }
  static void AppendPlain(std::span<const T> values, std::string* out) {
    AppendLittleEndian(values, out);
  }
  static bool Less(const T& a, const T& b) { return a < b; }
  // NaN has no place in an order, so it stays out of min and max.
  static bool Unordered(const T& v) { return v != v; }
  static uint64_t PlainSize(const T&) { return sizeof(T); }
};

// INT32 and INT64 holding unsigned integers.
template <typename T>
struct UnsignedTraits : FixedTraits<T> {
  // Compares the same bits as unsigned: an int32_t of -1 counts as 4294967295 and sorts above 1,
  // where FixedTraits would put it below.
  static bool Less(const T& a, const T& b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<U>(a) < static_cast<U>(b);
  }
};

struct ByteArrayTraits {
  using Value = std::string_view;
  static constexpr bool kShortenable = true;
  // Leaves out the 4-byte length that PlainSize counts, so empty strings add nothing towards the
  // page limit and do not end a page by themselves.
  static uint64_t Size(std::string_view v) { return v.size(); }
  static std::string_view Bytes(std::string_view v) { return v; }
  static void AppendPlain(std::span<const std::string_view> values,
                          std::string* out) {
    // The length takes 4 little-endian bytes: "ab" becomes 02 00 00 00 61 62. PlainSize has to
    // match this.
    for (std::string_view v : values) {
      AppendLittleEndian(static_cast<uint32_t>(v.size()), out);
      out->append(v);
    }
  }
  static bool Less(std::string_view a, std::string_view b) { return a < b; }
  static bool Unordered(std::string_view) { return false; }
  static uint64_t PlainSize(std::string_view v) { return 4 + v.size(); }
};

// FIXED_LEN_BYTE_ARRAY: the bytes without a length, never shortened (a bound
// must keep the fixed length). Decimals order as signed big-endian numbers.
template <bool kSignedBigEndian>
struct FixedLenTraits : ByteArrayTraits {
  static constexpr bool kShortenable = false;
  static void AppendPlain(std::span<const std::string_view> values,
                          std::string* out) {
    for (std::string_view v : values) out->append(v);
  }
  static bool Less(std::string_view a, std::string_view b) {
    // With the sign bit read, FF FF is -1 and sorts below 00 01; compared as plain bytes it sorts
    // above.
    return kSignedBigEndian ? SignedBigEndianLess(a, b) : a < b;
  }
  static uint64_t PlainSize(std::string_view v) { return v.size(); }
};

// Scratch that one huge page grew is given back rather than kept for the
// many small pages that usually follow.
constexpr size_t kKeptScratchBytes = 4 << 20;

void ReleaseIfLarge(std::string* scratch) {
  // Clearing a string keeps its capacity, so the swap is what frees the memory. It also empties
  // the string, so callers read its size first.
  if (scratch->capacity() > kKeptScratchBytes) std::string().swap(*scratch);
}

}  // namespace

void PageBuilder::StartBody(const ColumnValues& values, size_t first,
                            size_t end, const LeafColumn& leaf) {
  body_.clear();
  if (leaf.max_definition_level == 0) return;
  body_.append(4, '\0');
  AppendRleRuns(std::span<const uint8_t>(values.defined).subspan(first, end - first),
                1, &body_);
  // Fills in the 4 bytes reserved above, now that the runs are known. The length leaves itself
  // out: 3 bytes of runs make a body of 7, and 3 is stored.
  StoreLittleEndian(static_cast<uint32_t>(body_.size() - 4), body_.data());
}

Status PageBuilder::CheckPageSize(uint64_t bytes) const {
  if (bytes <= max_page_bytes_) return Status::Ok();
  return Status::Error("a page of " + std::to_string(bytes) +
                       " bytes is more than a Parquet page can hold (" +
                       std::to_string(max_page_bytes_) + " bytes)");
}

Status PageBuilder::Finish(PageHeader* header, Page* page) {
  // Both lengths are cast to int32_t for the header, so each is checked before its cast.
  ROWHAUL_RETURN_IF_ERROR(CheckPageSize(body_.size()));
  compressor_.Compress(body_, &compressed_);
  const size_t compressed_length = compressed_.size();
  // The header is small next to the limit; its own length is checked below.
  ROWHAUL_RETURN_IF_ERROR(CheckPageSize(compressed_length));
  const size_t body_length = body_.size();
  ReleaseIfLarge(&body_);
  header->uncompressed_page_size = static_cast<int32_t>(body_length);
  header->compressed_page_size = static_cast<int32_t>(compressed_length);
  page->type = header->type;
  page->bytes.clear();
  page->bytes.reserve(64 + page->min.size() * 2 + page->max.size() * 2 +
                      compressed_length);
  SerializePageHeader(*header, &page->bytes);
  // `bytes` holds just the header here, so this must come before the body is appended. A 40-byte
  // header and 8000 bytes of body, 3000 once compressed, give 8040 here and 3040 page bytes.
  page->uncompressed_size =
      static_cast<int64_t>(page->bytes.size() + body_length);
  page->bytes.append(compressed_.data(), compressed_length);
  ReleaseIfLarge(&compressed_);
  return CheckPageSize(page->bytes.size());
}

template <typename Tr>
Status PageBuilder::MakePages(const LeafColumn& leaf, const ColumnValues& values,
                              const std::vector<typename Tr::Value>& dense,
                              ColumnDictionary* dictionary,
                              std::vector<Page>* pages) {
  using T = typename Tr::Value;
  const size_t n = values.num_entries;
  // `entry` counts nulls too, while `value` indexes `dense`, which has none: for entries 5, null,
  // 7 the dense values are 5, 7, and after two entries `value` is 1.
  size_t entry = 0;
  size_t value = 0;
  while (entry < n) {
    const size_t first_entry = entry;
    const size_t first_value = value;
    uint64_t running = 0;
    // Under a limit of 32 bytes, int64 pages would hold 4 values with a dictionary and 5 without.
    if (dictionary == nullptr) {
      // The first entry's size is not counted on a plain page.
      if (values.has_value(entry)) ++value;
      ++entry;
    }
    // The sum is tested before an entry is taken, so the last value can carry the page past the
    // limit and a value is never split. Nulls add nothing.
    while (entry < n && running < kPageSizeLimit) {
      if (values.has_value(entry)) running += Tr::Size(dense[value++]);
      ++entry;
    }
    const std::span<const T> page_values(dense.data() + first_value,
                                         value - first_value);
    uint64_t plain_bytes = 0;
    for (const T& v : page_values) plain_bytes += Tr::PlainSize(v);
    ROWHAUL_RETURN_IF_ERROR(CheckPageSize(plain_bytes));
    // The budget takes each value as new, so a page of repeats can still fill the dictionary: with
    // 900 bytes held and a limit of 1000, a page of 200 marks it full. Deciding before any index
    // is looked up keeps the whole page in one encoding.
    if (dictionary != nullptr && !dictionary->full() &&
        dictionary->page_body_bytes() + plain_bytes > kDictionaryPageLimit) {
      dictionary->MarkFull();
    }
    const bool dictionary_encoded = dictionary != nullptr && !dictionary->full();

    StartBody(values, first_entry, entry, leaf);
    if (!dictionary_encoded) {
      Tr::AppendPlain(page_values, &body_);
    } else {
      indices_.clear();
      for (const T& v : page_values) {
        indices_.push_back(dictionary->IndexOf(Tr::Bytes(v)));
      }
      // The width is 32 whatever the dictionary's size, which is why the runs below store 4-byte
      // values.
      body_.push_back(32);  // index bit width
      AppendRleRuns(std::span<const uint32_t>(indices_), 4, &body_);
    }

    // The page joins `pages` before it is complete, so after an error the last one may be
    // unfinished.
    Page& page = pages->emplace_back();
    page.num_values = static_cast<int32_t>(entry - first_entry);
    // 10 entries with 7 values give 3 nulls. The subtraction is unsigned, but a page never has
    // more values than entries.
    page.null_count =
        static_cast<int64_t>(page.num_values - page_values.size());
    page.has_values = !page_values.empty();
    PageHeader header;
    header.type = PageType::kDataPage;
    header.data_page_header.num_values = page.num_values;
    header.data_page_header.encoding =
        dictionary_encoded ? Encoding::kPlainDictionary : Encoding::kPlain;
    // Among equal minima the last wins, among equal maxima the first.
    const T* min = nullptr;
    const T* max = nullptr;
    for (const T& v : page_values) {
      if (Tr::Unordered(v)) continue;
      if (min == nullptr || !Tr::Less(*min, v)) min = &v;
      if (max == nullptr || Tr::Less(*max, v)) max = &v;
    }
    // Both pointers are null when the page has only nulls or NaN; it then has no bounds.
    if (min != nullptr) {
      page.has_min_max = true;
      const std::string_view min_bytes = Tr::Bytes(*min);
      const std::string_view max_bytes = Tr::Bytes(*max);
      std::optional<std::string> short_min;
      std::optional<std::string> short_max;
      if constexpr (Tr::kShortenable) {
        short_min = ShortenedLowerBound(min_bytes);
        short_max = ShortenedUpperBound(max_bytes);
      }
      page.min_exact = !short_min;
      page.max_exact = !short_max;
      // The bounds are copied because `min_bytes` and `max_bytes` point into the block's values,
      // which the page may outlive.
      if (short_min) page.min = std::move(*short_min); else page.min.assign(min_bytes);
      if (short_max) page.max = std::move(*short_max); else page.max.assign(max_bytes);
    }
    if (!leaf.omit_stats) {
      Statistics& stats = header.data_page_header.statistics;
      stats.null_count = page.null_count;
      stats.legacy_min_max = leaf.order == ValueOrder::kPhysical;
      if (page.has_min_max) {
        stats.min = page.min;
        stats.max = page.max;
        stats.min_exact = page.min_exact;
        stats.max_exact = page.max_exact;
      }
    }
    ROWHAUL_RETURN_IF_ERROR(Finish(&header, &page));
  }
  return Status::Ok();
}

Status PageBuilder::MakePlainPages(const LeafColumn& leaf,
                                   const ColumnValues& values,
                                   std::vector<Page>* pages) {
  return MakeDictionaryPages(leaf, values, nullptr, pages);
}

Status PageBuilder::MakeDictionaryPages(const LeafColumn& leaf,
                                        const ColumnValues& values,
                                        ColumnDictionary* dictionary,
                                        std::vector<Page>* pages) {
  // Read only by the integer cases. The two traits share one value vector and differ in Less
  // alone, so this changes the bounds, not the encoded values.
  const bool is_unsigned = leaf.order == ValueOrder::kUnsigned;
  switch (leaf.type) {
    case PhysicalType::kInt32:
      if (is_unsigned) {
        return MakePages<UnsignedTraits<int32_t>>(leaf, values, values.int32s,
                                                  dictionary, pages);
      }
      return MakePages<FixedTraits<int32_t>>(leaf, values, values.int32s,
                                             dictionary, pages);
    case PhysicalType::kInt64:
      if (is_unsigned) {
        return MakePages<UnsignedTraits<int64_t>>(leaf, values, values.int64s,
                                                  dictionary, pages);
      }
      return MakePages<FixedTraits<int64_t>>(leaf, values, values.int64s,
                                             dictionary, pages);
    case PhysicalType::kFloat:
      return MakePages<FixedTraits<float>>(leaf, values, values.floats,
                                           dictionary, pages);
    case PhysicalType::kDouble:
      return MakePages<FixedTraits<double>>(leaf, values, values.doubles,
                                            dictionary, pages);
    case PhysicalType::kFixedLenByteArray:
      if (leaf.order == ValueOrder::kSignedBigEndian) {
        return MakePages<FixedLenTraits<true>>(leaf, values, values.byte_arrays,
                                               dictionary, pages);
      }
      return MakePages<FixedLenTraits<false>>(leaf, values, values.byte_arrays,
                                              dictionary, pages);
    // The types not named above all read values.byte_arrays, so a type kept in another vector
    // needs a case of its own.
    default:
      return MakePages<ByteArrayTraits>(leaf, values, values.byte_arrays,
                                        dictionary, pages);
  }
}

Result<Page> PageBuilder::MakeDictionaryPage(
    const LeafColumn& leaf, const ColumnDictionary& dictionary) {
  body_.clear();
  // Values go out in index order, since data pages refer to them by position. No levels come
  // first, so StartBody is not used.
  for (size_t i = 0; i < dictionary.size(); ++i) {
    const std::string_view v = dictionary.value(i);
    if (leaf.type == PhysicalType::kByteArray) {
      AppendLittleEndian(static_cast<uint32_t>(v.size()), &body_);
    }
    body_.append(v);
  }
  Page page;
  PageHeader header;
  header.type = PageType::kDictionaryPage;
  header.dictionary_page_header.num_values =
      static_cast<int32_t>(dictionary.size());
  ROWHAUL_RETURN_IF_ERROR(Finish(&header, &page));
  return page;
}

}  // namespace rowhaul::parquet
