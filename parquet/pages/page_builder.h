// Makes compressed pages from one leaf's entries: PLAIN or
// dictionary-encoded data pages cut at the 8 KiB page size limit, the
// compact layout's data pages (parquet/writer/layout.h), and the dictionary page.
// Scratch buffers are reused from page to page, so one builder serves one
// thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/status.h"
#include "parquet/encoding/block_converter.h"
#include "parquet/encoding/column_dictionary.h"
#include "parquet/encoding/compact_chunk.h"
#include "parquet/encoding/compression.h"
#include "parquet/file/file_schema.h"
#include "parquet/file/metadata.h"
#include "parquet/file/types.h"
#include "parquet/memory/page_arena.h"
#include "parquet/pages/page_limits.h"

namespace rowhaul::parquet {

inline constexpr uint64_t kPageSizeLimit = 8192;
// Page sizes are int32 in the page header and the offset index.
inline constexpr uint64_t kMaxPageBytes = 2147483647;

// A finished page: its bytes (serialised header, then compressed body), held
// by the builder that made it, and what the column chunk and page indexes
// need to know about it.
struct Page {
  PageType type = PageType::kDataPage;
  Encoding encoding = Encoding::kPlain;  // of a data page's values
  std::string_view bytes;
  int64_t uncompressed_size = 0;  // header length + uncompressed body
  int32_t num_values = 0;
  int64_t null_count = 0;
  bool has_values = false;   // false when no entry has a value
  bool has_min_max = false;  // false also when every value is NaN
  // PLAIN bytes; bare bytes for BYTE_ARRAY. Like `bytes`, they lie in the
  // builder's arena: a row group of long texts holds megabytes of bounds,
  // which from malloc came back to the kernel with every row group.
  std::string_view min;
  std::string_view max;
  bool min_exact = true;  // false where a long value was shortened
  bool max_exact = true;
};

class PageBuilder {
 public:
  // `max_page_bytes` bounds a page's body and its bytes; tests lower it.
  // Page bytes come from chunks of `page_chunks`, which must outlive the
  // builder; without it the builder keeps chunks of its own.
  explicit PageBuilder(Compression compression = {},
                       uint64_t max_page_bytes = kMaxPageBytes,
                       PageChunkPool* page_chunks = nullptr)
      : max_page_bytes_(max_page_bytes), compressor_(compression), arena_(page_chunks) {}

  // Appends the PLAIN data pages for `values` of a leaf without a
  // dictionary to `pages`. Fails only for a page too large for the format.
  Status MakePlainPages(const LeafColumn& leaf, const ColumnValues& values,
                        std::vector<Page>* pages);
  // Same for a dictionary leaf; new values are appended to `dictionary` in
  // entry order. Once the dictionary is full, pages are PLAIN-encoded.
  Status MakeDictionaryPages(const LeafColumn& leaf, const ColumnValues& values,
                             ColumnDictionary* dictionary, std::vector<Page>* pages);
  Result<Page> MakeDictionaryPage(const LeafColumn& leaf,
                                  const ColumnDictionary& dictionary);
  // Keeps the page scratch from page to page up to pages of `page_bytes`
  // (4 MiB otherwise): the compact layout's pages of long values reach
  // 8 MiB, and scratch made anew for each of them is memory the kernel
  // hands out, and faults in, anew.
  void KeepScratchFor(uint64_t page_bytes) { kept_scratch_bytes_ = 2 * page_bytes; }

  // The compact layout's data pages: cut at `limits`, levels in the hybrid
  // encoding, values as `chunk` encodes them.
  Status MakeCompactPages(const LeafColumn& leaf, const ColumnValues& values,
                          const PageLimits& limits, CompactChunk* chunk,
                          std::vector<Page>* pages);

  // Gives back the bytes of every page this builder made: they stay valid
  // until this call or the builder's end.
  void ReleasePageBytes() { arena_.Reset(); }

 private:
  // `dictionary` is null for a leaf without one.
  Status MakeDataPages(const LeafColumn& leaf, const ColumnValues& values,
                       ColumnDictionary* dictionary, std::vector<Page>* pages);
  // One data page of entries [first_entry, end_entry), whose values are
  // `page_values`; `Order` is the leaf's value order (parquet/file/value_order.h).
  template <typename Order>
  Status MakeDataPage(const LeafColumn& leaf, const ColumnValues& values,
                      size_t first_entry, size_t end_entry,
                      std::span<const typename Order::Value> page_values,
                      ColumnDictionary* dictionary, std::vector<Page>* pages);
  template <typename Order>
  Status MakeCompactPage(const LeafColumn& leaf, const ColumnValues& values,
                         size_t first_entry, size_t end_entry,
                         std::span<const typename Order::Value> page_values,
                         CompactChunk* chunk, std::vector<Page>* pages);
  // Adds the page of body_ to `pages`, with its statistics and header.
  template <typename Order>
  Status FinishDataPage(const LeafColumn& leaf, size_t num_entries,
                        std::span<const typename Order::Value> page_values,
                        Encoding encoding, bool deprecated_bounds,
                        std::vector<Page>* pages);
  // Starts body_ with the definition levels of entries [first, end), as
  // repeated runs only or (`hybrid_levels`) in the hybrid encoding.
  void StartBody(const ColumnValues& values, size_t first, size_t end,
                 const LeafColumn& leaf, bool hybrid_levels);
  template <typename T>
  void AppendDictionaryIndices(std::span<const T> page_values,
                               ColumnDictionary* dictionary);
  Status CheckPageSize(uint64_t bytes) const;
  // Compresses body_ and fills page->bytes and its sizes from `header`.
  Status Finish(PageHeader* header, Page* page);

  uint64_t max_page_bytes_;
  // Page scratch beyond this goes back after each page, so that one huge
  // value does not keep its memory for the rest of the file.
  uint64_t kept_scratch_bytes_ = 4 << 20;

  Compressor compressor_;
  std::string body_;
  std::string compressed_;
  std::string header_;
  std::vector<uint32_t> indices_;
  CompactScratch compact_scratch_;
  PageArena arena_;
};

}  // namespace rowhaul::parquet
