/*
 * Cuts a block of one leaf's entries into data pages for the fixed and the compact layout, and
 * writes dictionary pages. Both layouts run through VisitValueOrder, which supplies the order
 * type, and CutPages, which calls a page maker for each cut; the maker fills body_ with levels and
 * values, and FinishDataPage adds bounds and a header before Finish compresses. The scratch
 * strings are refilled for each page, while a page's bytes and bounds are views into arena_, good
 * until ReleasePageBytes or the builder's end. The dictionary or chunk passed in keeps state
 * between calls, so the order of blocks matters.
 */
#include "parquet/pages/page_builder.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include "base/little_endian.h"
#include "parquet/encoding/hybrid_encoder.h"
#include "parquet/encoding/plain_encoding.h"
#include "parquet/encoding/rle_encoder.h"
#include "parquet/file/metadata.h"
#include "parquet/file/statistics_truncation.h"
#include "parquet/file/value_order.h"

namespace rowhaul::parquet {
namespace {

// What a value counts towards the page size limit.
template <typename T>
uint64_t CountedSize(T) {
  return sizeof(T);
}
// Overload resolution prefers this to the template, which would count the view object rather than
// the text. The 4-byte length of a PLAIN value is not counted, so empty strings add nothing.
uint64_t CountedSize(std::string_view value) { return value.size(); }

template <typename T>
std::span<const T> DenseValues(const ColumnValues& values) {
  // The members differ in type, so all branches but the matching one are discarded at compile
  // time. `T` has to be one of these five, or no return is left.
  if constexpr (std::is_same_v<T, int32_t>) return values.int32s;
  if constexpr (std::is_same_v<T, int64_t>) return values.int64s;
  if constexpr (std::is_same_v<T, float>) return values.floats;
  if constexpr (std::is_same_v<T, double>) return values.doubles;
  if constexpr (std::is_same_v<T, std::string_view>) return values.byte_arrays;
}

// Where pages end (PageLimits).
struct PageCut {
  uint64_t bytes = kPageSizeLimit;
  // Zero turns the minimum off, and max_bytes then has no effect.
  size_t min_entries = 0;
  uint64_t max_bytes = kPageSizeLimit;
  size_t max_entries = std::numeric_limits<size_t>::max();
  // The fixed layout counts a page's first entry only in a dictionary leaf.
  bool count_first_entry = true;
};

// Where the next page ends: entries are taken until the sizes of their
// values reach cut.bytes (and the page holds cut.min_entries, unless the
// sizes reach cut.max_bytes), or until the page holds cut.max_entries.
template <typename T>
void FindPageEnd(const ColumnValues& values, std::span<const T> dense, const PageCut& cut,
                 size_t* entry, size_t* value) {
  const size_t first = *entry;
  // Compares what is left rather than first + max_entries, which could wrap around with the
  // default maximum. With 1000 entries and a maximum of 500, a page from 400 ends by 900 and the
  // next by 1000.
  const size_t end = values.num_entries - first > cut.max_entries
                         ? first + cut.max_entries
                         : values.num_entries;
  const auto wants_more = [&](uint64_t counted) {
    // With bytes 100, min_entries 10 and max_bytes 1000, values of 60 bytes reach 120 after two
    // entries but go on to ten; values of 300 bytes stop after four, at 1200.
    return counted < cut.bytes ||
           (*entry - first < cut.min_entries && counted < cut.max_bytes);
  };
  uint64_t counted = 0;
  // Takes the entry without looking at `end`, so the caller must have one left. With int64 values
  // and no nulls, a full page then holds 1025 of them instead of 1024.
  if (!cut.count_first_entry) {
    if (values.has_value(*entry)) ++*value;
    ++*entry;
  }
  // The sum is tested before each entry, so the last value may overshoot the limit; nulls add
  // nothing.
  while (*entry < end && wants_more(counted)) {
    if (values.has_value(*entry)) counted += CountedSize(dense[(*value)++]);
    ++*entry;
  }
}

// Whether a page whose PLAIN values take `plain_bytes` is
// dictionary-encoded: only while the dictionary page stays within its limit
// with these values added. A dictionary that would pass it is full for the
// rest of the row group.
bool UseDictionary(ColumnDictionary* dictionary, uint64_t plain_bytes) {
  if (dictionary == nullptr) return false;
  // Takes all the page's values as new ones, so a page of repeats can also fill the dictionary.
  // Deciding ahead of any lookup keeps a whole page in one encoding.
  if (!dictionary->full() &&
      dictionary->page_body_bytes() + plain_bytes > kDictionaryPageLimit) {
    dictionary->MarkFull();
  }
  return !dictionary->full();
}

// `bound` takes `bytes`, or its shortened form where there is one.
// Copies a bound into `arena`, shortened when it could be.
std::string_view SetBound(std::string_view bytes,
                          const std::optional<std::string>& shortened, PageArena* arena,
                          bool* exact) {
  *exact = !shortened;
  const std::string_view bound = shortened ? std::string_view(*shortened) : bytes;
  // The bytes belong to the caller's locals or to a temporary that dies with the call, so the page
  // needs a copy that lasts as long as the arena's memory.
  const std::span<char> copy = arena->Allocate(bound.size());
  // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
  if (!bound.empty()) std::memcpy(copy.data(), bound.data(), bound.size());
  return std::string_view(copy.data(), copy.size());
}

// The page's minimum and maximum in `Order`; among equal minima the last
// wins, among equal maxima the first. Long BYTE_ARRAY bounds are shortened.
template <typename Order>
void SetPageBounds(std::span<const typename Order::Value> page_values, bool shortenable,
                   PageArena* arena, Page* page) {
  using T = typename Order::Value;
  const T* min = nullptr;
  const T* max = nullptr;
  for (const T& value : page_values) {
    if (Order::Unordered(value)) continue;
    if (min == nullptr || !Order::Less(*min, value)) min = &value;
    if (max == nullptr || Order::Less(*max, value)) max = &value;
  }
  // No value, or only NaN: the page keeps has_min_max false and its bounds empty.
  if (min == nullptr) return;
  page->has_min_max = true;
  const StatisticsBytes<T> min_bytes(*min);
  const StatisticsBytes<T> max_bytes(*max);
  page->min = SetBound(min_bytes.view(),
                       shortenable ? ShortenedLowerBound(min_bytes.view()) : std::nullopt,
                       arena, &page->min_exact);
  page->max = SetBound(max_bytes.view(),
                       shortenable ? ShortenedUpperBound(max_bytes.view()) : std::nullopt,
                       arena, &page->max_exact);
}

PageHeader DataPageHeaderOf(const LeafColumn& leaf, const Page& page,
                            bool deprecated_bounds) {
  PageHeader header;
  header.type = PageType::kDataPage;
  header.data_page_header.num_values = page.num_values;
  header.data_page_header.encoding = page.encoding;
  if (leaf.omit_stats) return header;
  Statistics& stats = header.data_page_header.statistics;
  stats.null_count = page.null_count;
  stats.legacy_min_max = deprecated_bounds;
  if (page.has_min_max) {
    stats.min = page.min;
    stats.max = page.max;
    stats.min_exact = page.min_exact;
    stats.max_exact = page.max_exact;
  }
  return header;
}

// Cuts the entries of `values` into pages and calls `make_page` with each
// page's first and end entry and its values.
template <typename T, typename MakePage>
Status CutPages(const ColumnValues& values, std::span<const T> dense, const PageCut& cut,
                MakePage make_page) {
  size_t entry = 0;
  size_t value = 0;
  // Every round has to take an entry or the loop would not end, so max_entries must be above zero,
  // and bytes too unless min_entries and max_bytes both are.
  while (entry < values.num_entries) {
    const size_t first_entry = entry;
    const size_t first_value = value;
    FindPageEnd(values, dense, cut, &entry, &value);
    // Entries 5, null, 7 cut after the second give the spans {5} and {7}: entry positions count
    // nulls, value positions do not.
    ROWHAUL_RETURN_IF_ERROR(
        make_page(first_entry, entry, dense.subspan(first_value, value - first_value)));
  }
  return Status::Ok();
}

// Scratch that one huge page grew is given back rather than kept for the
// many small pages that usually follow.
void ReleaseIfLarger(uint64_t kept_bytes, std::string* scratch) {
  // clear() would keep the capacity; the swap frees it, along with the contents, so sizes are read
  // beforehand.
  if (scratch->capacity() > kept_bytes) std::string().swap(*scratch);
}

}  // namespace

Status PageBuilder::MakePlainPages(const LeafColumn& leaf, const ColumnValues& values,
                                   std::vector<Page>* pages) {
  return MakeDataPages(leaf, values, nullptr, pages);
}

Status PageBuilder::MakeDictionaryPages(const LeafColumn& leaf,
                                        const ColumnValues& values,
                                        ColumnDictionary* dictionary,
                                        std::vector<Page>* pages) {
  return MakeDataPages(leaf, values, dictionary, pages);
}

Status PageBuilder::MakeDataPages(const LeafColumn& leaf, const ColumnValues& values,
                                  ColumnDictionary* dictionary,
                                  std::vector<Page>* pages) {
  const PageCut cut{.count_first_entry = dictionary != nullptr};
  return VisitValueOrder(leaf, [&](auto order) {
    using Order = decltype(order);
    using T = typename Order::Value;
    return CutPages(
        values, DenseValues<T>(values), cut,
        [&](size_t first_entry, size_t end_entry, std::span<const T> page_values) {
          return MakeDataPage<Order>(leaf, values, first_entry, end_entry, page_values,
                                     dictionary, pages);
        });
  });
}

Status PageBuilder::MakeCompactPages(const LeafColumn& leaf, const ColumnValues& values,
                                     const PageLimits& limits, CompactChunk* chunk,
                                     std::vector<Page>* pages) {
  // Positional, so the order must follow PageCut's fields; swapped integers may compile without an
  // error.
  const PageCut cut{limits.page_bytes, limits.min_page_entries, limits.max_page_bytes,
                    limits.max_page_entries, true};
  return VisitValueOrder(leaf, [&](auto order) {
    using Order = decltype(order);
    using T = typename Order::Value;
    return CutPages(
        values, DenseValues<T>(values), cut,
        [&](size_t first_entry, size_t end_entry, std::span<const T> page_values) {
          return MakeCompactPage<Order>(leaf, values, first_entry, end_entry, page_values,
                                        chunk, pages);
        });
  });
}

template <typename Order>
Status PageBuilder::MakeDataPage(const LeafColumn& leaf, const ColumnValues& values,
                                 size_t first_entry, size_t end_entry,
                                 std::span<const typename Order::Value> page_values,
                                 ColumnDictionary* dictionary, std::vector<Page>* pages) {
  const bool fixed_length = leaf.type == PhysicalType::kFixedLenByteArray;
  const uint64_t plain_bytes = PlainSize(page_values, fixed_length);
  ROWHAUL_RETURN_IF_ERROR(CheckPageSize(plain_bytes));
  // Comes after the size check, so a page that is refused leaves the dictionary as it was.
  const bool dictionary_encoded = UseDictionary(dictionary, plain_bytes);

  StartBody(values, first_entry, end_entry, leaf, /*hybrid_levels=*/false);
  if (dictionary_encoded) {
    AppendDictionaryIndices(page_values, dictionary);
  } else {
    AppendPlain(page_values, fixed_length, &body_);
  }
  return FinishDataPage<Order>(
      leaf, end_entry - first_entry, page_values,
      dictionary_encoded ? Encoding::kPlainDictionary : Encoding::kPlain,
      FillsDeprecatedBounds(leaf, /*strict=*/false), pages);
}

template <typename Order>
Status PageBuilder::MakeCompactPage(const LeafColumn& leaf, const ColumnValues& values,
                                    size_t first_entry, size_t end_entry,
                                    std::span<const typename Order::Value> page_values,
                                    CompactChunk* chunk, std::vector<Page>* pages) {
  // The limit applies to the PLAIN size, whatever encoding `chunk` picks, and is checked before
  // `chunk` sees the values.
  ROWHAUL_RETURN_IF_ERROR(CheckPageSize(
      PlainSize(page_values, leaf.type == PhysicalType::kFixedLenByteArray)));
  StartBody(values, first_entry, end_entry, leaf, /*hybrid_levels=*/true);
  const Encoding encoding = chunk->AppendValues(page_values, &compact_scratch_, &body_);
  return FinishDataPage<Order>(leaf, end_entry - first_entry, page_values, encoding,
                               FillsDeprecatedBounds(leaf, /*strict=*/true), pages);
}

template <typename Order>
Status PageBuilder::FinishDataPage(const LeafColumn& leaf, size_t num_entries,
                                   std::span<const typename Order::Value> page_values,
                                   Encoding encoding, bool deprecated_bounds,
                                   std::vector<Page>* pages) {
  // Joins `pages` while unfinished, so if Finish fails the last page is not usable. The reference
  // holds since nothing more is appended until this call returns.
  Page& page = pages->emplace_back();
  page.encoding = encoding;
  page.num_values = static_cast<int32_t>(num_entries);
  page.null_count = static_cast<int64_t>(page.num_values - page_values.size());
  page.has_values = !page_values.empty();
  SetPageBounds<Order>(page_values, leaf.type == PhysicalType::kByteArray, &arena_,
                       &page);
  PageHeader header = DataPageHeaderOf(leaf, page, deprecated_bounds);
  return Finish(&header, &page);
}

void PageBuilder::StartBody(const ColumnValues& values, size_t first, size_t end,
                            const LeafColumn& leaf, bool hybrid_levels) {
  body_.clear();
  if (leaf.max_definition_level == 0) return;
  body_.append(4, '\0');
  const std::span<const uint8_t> defined = values.defined.subspan(first, end - first);
  if (hybrid_levels) {
    AppendHybridLevels(defined, &body_);
  } else {
    AppendDefinitionLevels(defined, &body_);
  }
  // Fills in the length reserved above, less its own 4 bytes: 3 bytes of levels make a body of 7
  // and store 3.
  StoreLittleEndian(static_cast<uint32_t>(body_.size() - 4), body_.data());
}

template <typename T>
void PageBuilder::AppendDictionaryIndices(std::span<const T> page_values,
                                          ColumnDictionary* dictionary) {
  indices_.clear();
  for (const T& value : page_values) {
    // The StatisticsBytes temporary lives to the end of the statement, so the view is good for the
    // lookup but not after it.
    indices_.push_back(dictionary->IndexOf(StatisticsBytes<T>(value).view()));
  }
  // 32 bits whatever the dictionary's size, so each run below stores its index in 4 bytes.
  body_.push_back(32);  // index bit width
  AppendRleRuns(std::span<const uint32_t>(indices_), 4, &body_);
}

Status PageBuilder::CheckPageSize(uint64_t bytes) const {
  if (bytes <= max_page_bytes_) return Status::Ok();
  return Status::Error("a page of " + std::to_string(bytes) +
                       " bytes is more than a Parquet page can hold (" +
                       std::to_string(max_page_bytes_) + " bytes)");
}

Status PageBuilder::Finish(PageHeader* header, Page* page) {
  ROWHAUL_RETURN_IF_ERROR(CheckPageSize(body_.size()));
  compressor_.Compress(body_, &compressed_);
  const size_t compressed_length = compressed_.size();
  // The header is small next to the limit; its own length is checked below.
  ROWHAUL_RETURN_IF_ERROR(CheckPageSize(compressed_length));
  const size_t body_length = body_.size();
  ReleaseIfLarger(kept_scratch_bytes_, &body_);
  header->uncompressed_page_size = static_cast<int32_t>(body_length);
  header->compressed_page_size = static_cast<int32_t>(compressed_length);
  page->type = header->type;
  // The header holds the compressed size, so it can be serialised only now, and its length is
  // needed before the arena can give one block for both parts. A 40-byte header and 8000 bytes of
  // body, 3000 once compressed, give an uncompressed_size of 8040 and 3040 page bytes.
  header_.clear();
  SerializePageHeader(*header, &header_);
  page->uncompressed_size = static_cast<int64_t>(header_.size() + body_length);
  const std::span<char> bytes = arena_.Allocate(header_.size() + compressed_length);
  std::memcpy(bytes.data(), header_.data(), header_.size());
  std::memcpy(bytes.data() + header_.size(), compressed_.data(), compressed_length);
  page->bytes = std::string_view(bytes.data(), bytes.size());
  ReleaseIfLarger(kept_scratch_bytes_, &compressed_);
  return CheckPageSize(page->bytes.size());
}

Result<Page> PageBuilder::MakeDictionaryPage(const LeafColumn& leaf,
                                             const ColumnDictionary& dictionary) {
  body_.clear();
  // In index order, as data pages refer to values by position; there are no levels, so StartBody
  // is not called.
  for (size_t i = 0; i < dictionary.size(); ++i) {
    const std::string_view value = dictionary.value(i);
    if (leaf.type == PhysicalType::kByteArray) {
      AppendLittleEndian(static_cast<uint32_t>(value.size()), &body_);
    }
    body_.append(value);
  }
  Page page;
  PageHeader header;
  header.type = PageType::kDictionaryPage;
  header.dictionary_page_header.num_values = static_cast<int32_t>(dictionary.size());
  ROWHAUL_RETURN_IF_ERROR(Finish(&header, &page));
  return page;
}

}  // namespace rowhaul::parquet
