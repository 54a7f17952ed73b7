/*
 * Checks pages byte by byte after undoing what the builder did. Entries are turned into a view,
 * PageBuilder appends finished pages to a vector, and Decode parses the Thrift header and unpacks
 * the Snappy body so that a test can compare header fields and raw bytes. Dictionary leaves also
 * pass a ColumnDictionary, which gathers the distinct values across data pages and is written as a
 * page of its own afterwards. The chunk tests feed the same pages to the metadata code, which
 * works from the pages and not from the values.
 */
#include "parquet/pages/page_builder.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "parquet/file/statistics_truncation.h"
#include "parquet/pages/column_chunk.h"
#include "parquet/writer/layout.h"
#include "tests/parquet/thrift_reader_util.h"

namespace rowhaul::parquet {
namespace {

// The chunk metadata the fixed layout writes for `pages`.
ColumnMetaData FixedChunkMetaData(const LeafColumn& leaf, std::span<const Page> pages) {
  // The layout policy supplies both the encoding list and the choice on deprecated bounds, so the
  // expectations on chunk metadata below hold for kFixed.
  const LayoutPolicy& fixed = LayoutPolicy::Of(Layout::kFixed);
  return MakeColumnMetaData(leaf, pages, fixed.ChunkEncodings(leaf, pages),
                            fixed.DeprecatedBounds(leaf));
}

using testing::DecodeStruct;
using testing::ThriftValue;

// The dictionary flag only sets the encoding; the caller must still pick MakeDictionaryPages over
// MakePlainPages to match it.
LeafColumn Leaf(PhysicalType type, bool optional = false, bool dictionary = false) {
  LeafColumn leaf;
  leaf.path = {"c"};
  leaf.type = type;
  leaf.max_definition_level = optional ? 1 : 0;
  leaf.encoding = dictionary ? Encoding::kPlainDictionary : Encoding::kPlain;
  return leaf;
}

struct DecodedPage {
  ThriftValue header;
  std::string body;  // uncompressed
};

// Page bytes are a Thrift header followed directly by a Snappy block. DecodeStruct moves offset
// past the header, which is the only way to find where the body starts. Header values are looked
// up by Thrift field id: 2 is the uncompressed size and 3 the compressed size, both for the body
// alone.
DecodedPage Decode(const Page& page) {
  DecodedPage decoded;
  size_t offset = 0;
  decoded.header = DecodeStruct(page.bytes, &offset);
  const std::string_view compressed = std::string_view(page.bytes).substr(offset);
  EXPECT_EQ(static_cast<int64_t>(compressed.size()), decoded.header[3].i);
  EXPECT_TRUE(snappy::Uncompress(compressed.data(), compressed.size(), &decoded.body));
  EXPECT_EQ(static_cast<int64_t>(decoded.body.size()), decoded.header[2].i);
  // Unlike header field 2, the page's own uncompressed_size includes the header, because the chunk
  // totals are summed from it.
  EXPECT_EQ(page.uncompressed_size, static_cast<int64_t>(offset + decoded.body.size()));
  return decoded;
}

// Counts entries, nulls included, so the sizes of all pages add up to num_entries.
std::vector<int> PageSizes(const std::vector<Page>& pages) {
  std::vector<int> sizes;
  for (const Page& page : pages) sizes.push_back(page.num_values);
  return sizes;
}

// A block's entries as a test spells them out; the page builder views them.
struct Entries {
  // num_entries counts nulls, while the value vectors hold only the defined entries, packed. For
  // example, defined {1, 0, 1} goes with two values. A REQUIRED leaf leaves defined empty.
  size_t num_entries = 0;
  std::vector<uint8_t> defined;
  std::vector<int32_t> int32s;
  std::vector<int64_t> int64s;
  std::vector<double> doubles;
  std::vector<std::string_view> byte_arrays;

  // The result points into this object's vectors, so the Entries must outlive the call that uses
  // it. A temporary passed as an argument does, as it lives to the end of the full expression.
  operator ColumnValues() const {  // NOLINT: implicit, to pass where pages are made
    ColumnValues values;
    values.num_entries = num_entries;
    values.defined = defined;
    values.int32s = int32s;
    values.int64s = int64s;
    values.doubles = doubles;
    values.byte_arrays = byte_arrays;
    return values;
  }
};

// Text entries; their bytes are kept alive for the whole test program.
Entries Texts(const std::vector<std::string>& texts) {
  // A deque keeps existing elements in place when it grows at the end. A vector would move its
  // strings on growth and leave the views to short ones dangling.
  static std::deque<std::string> storage;
  Entries values;
  values.num_entries = texts.size();
  for (const std::string& text : texts) {
    values.byte_arrays.push_back(storage.emplace_back(text));
  }
  return values;
}

// Takes ints so that values such as 0xFB can be written without a narrowing error for each one.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(PageBuilderTest, PageBoundaries) {
  const std::vector<std::string> long_short = {
      std::string(8000, 'a'), std::string(100, 'b'), std::string(100, 'c'),
      std::string(8000, 'd')};
  const std::vector<std::string> oversized = {std::string(9000, 'x'), "y", "z"};
  Entries int64s;
  int64s.num_entries = 3000;
  int64s.int64s.assign(3000, 42);
  Entries int32s;
  int32s.num_entries = 5000;
  int32s.int32s.assign(5000, 7);
  Entries all_null;  // a block with no value gives a single page
  all_null.num_entries = 5000;
  all_null.defined.assign(5000, 0);
  Entries sparse;  // nulls add nothing to the running size
  sparse.num_entries = 3000;
  for (int i = 0; i < 3000; ++i) {
    // Odd entries are defined, so 3000 entries carry 1500 doubles.
    sparse.defined.push_back(i % 2);
    if (i % 2) sparse.doubles.push_back(i);
  }
  struct Case {
    const char* name;
    LeafColumn leaf;
    Entries values;
    std::vector<int> pages;
  };
  // The expected counts pin down where a page closes. 1025 INT64 values take 8200 bytes and 2049
  // INT32 values 8196, while 2048 half-null entries hold 1024 doubles, or 8192 bytes. Dictionary
  // text closes after 8000 + 100 + 100 = 8200 bytes, and after the single value of 9000. The same
  // long and short texts stay on one page when PLAIN.
  const Case cases[] = {
      {"INT64", Leaf(PhysicalType::kInt64), int64s, {1025, 1025, 950}},
      {"INT32", Leaf(PhysicalType::kInt32), int32s, {2049, 2049, 902}},
      {"plain text", Leaf(PhysicalType::kByteArray), Texts(long_short), {4}},
      {"dictionary text",
       Leaf(PhysicalType::kByteArray, false, true),
       Texts(long_short),
       {3, 1}},
      {"oversized dictionary value",
       Leaf(PhysicalType::kByteArray, false, true),
       Texts(oversized),
       {1, 2}},
      {"all null", Leaf(PhysicalType::kInt64, true), all_null, {5000}},
      {"half null", Leaf(PhysicalType::kDouble, true), sparse, {2048, 952}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dictionary for each case keeps the values of one from changing the indices or the
    // size of the next.
    PageBuilder builder;
    ColumnDictionary dictionary;
    std::vector<Page> pages;
    if (c.leaf.is_dictionary()) {
      ASSERT_TRUE(
          builder.MakeDictionaryPages(c.leaf, c.values, &dictionary, &pages).ok());
    } else {
      ASSERT_TRUE(builder.MakePlainPages(c.leaf, c.values, &pages).ok());
    }
    EXPECT_EQ(PageSizes(pages), c.pages);
    for (const Page& page : pages) {
      const DecodedPage decoded = Decode(page);
      EXPECT_EQ(decoded.header[1].i, 0);  // DATA_PAGE
      const ThriftValue& data = decoded.header[5];
      EXPECT_EQ(data[1].i, page.num_values);
      // Encoding 2 is PLAIN_DICTIONARY and 0 is PLAIN in the Parquet format.
      EXPECT_EQ(data[2].i, c.leaf.is_dictionary() ? 2 : 0);
      EXPECT_EQ(data[3].i, 3);  // RLE levels, even without levels
      EXPECT_EQ(data[4].i, 3);
    }
  }
}

TEST(PageBuilderTest, LevelsAndDictionarySections) {
  // 300 OPTIONAL entries: the definition levels are one run.
  Entries values;
  values.num_entries = 300;
  values.defined.assign(300, 1);
  values.int32s.assign(300, 5);
  PageBuilder builder;
  std::vector<Page> pages;
  ASSERT_TRUE(
      builder.MakePlainPages(Leaf(PhysicalType::kInt32, true), values, &pages).ok());
  ASSERT_EQ(pages.size(), 1u);
  // The first four bytes give the length of the levels, 3. The run header is 300 << 1 = 600, which
  // as a varint is 0xD8 0x04, and the repeated level 1 follows in one byte. The first value, 5,
  // comes right after as a little-endian INT32.
  EXPECT_EQ(Decode(pages[0]).body.substr(0, 11),
            Bytes({0x03, 0, 0, 0, 0xD8, 0x04, 0x01, 5, 0, 0, 0}));

  // "a", "a", "b" into an empty dictionary.
  ColumnDictionary dictionary;
  // The builder appends to the vector, so the earlier page has to go before pages[0] can mean the
  // new one.
  pages.clear();
  ASSERT_TRUE(builder
                  .MakeDictionaryPages(Leaf(PhysicalType::kByteArray, false, true),
                                       Texts({"a", "a", "b"}), &dictionary, &pages)
                  .ok());
  ASSERT_EQ(pages.size(), 1u);
  // 0x20 is the index width, 32 bits. Then come two runs: 0x04 is 2 << 1, two times index 0, and
  // 0x02 is 1 << 1, once index 1, each index in four bytes. A REQUIRED leaf has no level section
  // in front.
  EXPECT_EQ(Decode(pages[0]).body, Bytes({0x20, 0x04, 0, 0, 0, 0, 0x02, 0x01, 0, 0, 0}));
  const Page dictionary_page =
      builder.MakeDictionaryPage(Leaf(PhysicalType::kByteArray, false, true), dictionary)
          .value();
  const DecodedPage decoded = Decode(dictionary_page);
  // Values are stored in order of first appearance, each behind a four-byte length; index 0 is "a"
  // and index 1 is "b".
  EXPECT_EQ(decoded.body, Bytes({1, 0, 0, 0, 0x61, 1, 0, 0, 0, 0x62}));
  EXPECT_EQ(decoded.header[1].i, 2);  // DICTIONARY_PAGE
  EXPECT_EQ(decoded.header[7][1].i, 2);
  EXPECT_EQ(decoded.header[7][2].i, 0);  // PLAIN
  EXPECT_FALSE(decoded.header.Has(5));

  // An OPTIONAL dictionary leaf without values: levels, then the width byte.
  Entries nulls;
  nulls.num_entries = 4;
  nulls.defined.assign(4, 0);
  ColumnDictionary empty;
  pages.clear();
  ASSERT_TRUE(builder
                  .MakeDictionaryPages(Leaf(PhysicalType::kByteArray, true, true), nulls,
                                       &empty, &pages)
                  .ok());
  ASSERT_EQ(pages.size(), 1u);
  // Two bytes of levels: the run header 4 << 1 = 0x08 and the level 0. The width byte stays even
  // though no index follows it.
  EXPECT_EQ(Decode(pages[0]).body, Bytes({2, 0, 0, 0, 0x08, 0x00, 0x20}));
  const Page empty_page =
      builder.MakeDictionaryPage(Leaf(PhysicalType::kByteArray, true, true), empty)
          .value();
  EXPECT_EQ(Decode(empty_page).header[3].i, 1);  // Snappy's empty block
  EXPECT_EQ(Decode(empty_page).header[7][1].i, 0);
}

TEST(PageBuilderTest, Statistics) {
  const double negative_zero = -0.0;
  Entries int32s;
  int32s.num_entries = 2;
  int32s.int32s = {-5, 3};
  Entries one_double;
  one_double.num_entries = 1;
  one_double.doubles = {1.5};
  Entries zeros;  // equal minima: the last; equal maxima: the first
  zeros.num_entries = 2;
  zeros.doubles = {negative_zero, 0.0};
  Entries with_null;
  with_null.num_entries = 3;
  with_null.defined = {1, 0, 1};
  with_null.int64s = {-1, 1};
  struct Case {
    const char* name;
    LeafColumn leaf;
    Entries values;
    std::string min, max;
    int64_t null_count;
  };
  // Bounds are compared as values but stored as PLAIN bytes, without a length prefix for text. -5
  // becomes FB FF FF FF, and -1 is the minimum beside 1 although its bytes are all FF.
  const Case cases[] = {
      {"INT32", Leaf(PhysicalType::kInt32), int32s, Bytes({0xFB, 0xFF, 0xFF, 0xFF}),
       Bytes({3, 0, 0, 0}), 0},
      {"DOUBLE", Leaf(PhysicalType::kDouble), one_double,
       Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 0},
      {"signed zeros", Leaf(PhysicalType::kDouble), zeros, std::string(8, '\0'),
       Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}), 0},
      {"text", Leaf(PhysicalType::kByteArray), Texts({"b", "ab", "b"}), "ab", "b", 0},
      {"nulls", Leaf(PhysicalType::kInt64, true), with_null,
       Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       Bytes({1, 0, 0, 0, 0, 0, 0, 0}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageBuilder builder;
    std::vector<Page> pages;
    ASSERT_TRUE(builder.MakePlainPages(c.leaf, c.values, &pages).ok());
    ASSERT_EQ(pages.size(), 1u);
    const DecodedPage decoded = Decode(pages[0]);
    const ThriftValue& stats = decoded.header[5][5];
    // Fields 1 and 2 are the deprecated max and min, 5 and 6 their replacements. For these short
    // values both pairs must agree.
    EXPECT_EQ(stats[1].binary, c.max);
    EXPECT_EQ(stats[2].binary, c.min);
    EXPECT_EQ(stats[3].i, c.null_count);
    EXPECT_EQ(stats[5].binary, c.max);
    EXPECT_EQ(stats[6].binary, c.min);
    // Field 4 is the distinct count, which the pages do not carry.
    EXPECT_FALSE(stats.Has(4));
  }

  LeafColumn omitted = Leaf(PhysicalType::kInt32);
  omitted.omit_stats = true;
  PageBuilder builder;
  std::vector<Page> pages;
  ASSERT_TRUE(builder.MakePlainPages(omitted, int32s, &pages).ok());
  EXPECT_TRUE(Decode(pages[0]).header[5][5].fields.empty());
}

// NaN stays out of min and max; a page of NaN and nulls has none at all,
// yet still counts as a page with values.
TEST(PageBuilderTest, NanIsLeftOutOfStatistics) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Entries mixed;
  mixed.num_entries = 3;
  mixed.defined = {1, 1, 1};
  mixed.doubles = {1.0, nan, 3.0};
  Entries only_nan;
  only_nan.num_entries = 3;
  only_nan.defined = {1, 0, 1};
  // Two values for three entries: the null in the middle has no slot here.
  only_nan.doubles = {nan, nan};
  PageBuilder builder;
  std::vector<Page> pages;
  const LeafColumn leaf = Leaf(PhysicalType::kDouble, true);
  ASSERT_TRUE(builder.MakePlainPages(leaf, mixed, &pages).ok());
  ASSERT_TRUE(builder.MakePlainPages(leaf, only_nan, &pages).ok());
  ASSERT_EQ(pages.size(), 2u);
  std::string one, three;
  AppendLittleEndian(1.0, &one);
  AppendLittleEndian(3.0, &three);
  const DecodedPage first = Decode(pages[0]);
  const ThriftValue& stats = first.header[5][5];
  EXPECT_EQ(stats[6].binary, one);
  EXPECT_EQ(stats[5].binary, three);
  const DecodedPage second = Decode(pages[1]);
  const ThriftValue& nan_stats = second.header[5][5];
  EXPECT_FALSE(nan_stats.Has(1) || nan_stats.Has(2) || nan_stats.Has(5) ||
               nan_stats.Has(6));
  EXPECT_EQ(nan_stats[3].i, 1);
  // The two flags differ for this page, so code that merges bounds has to ask has_min_max;
  // has_values alone does not promise that there are any.
  EXPECT_TRUE(pages[1].has_values);
  EXPECT_FALSE(pages[1].has_min_max);

  const ColumnMetaData meta = FixedChunkMetaData(leaf, pages);
  // The chunk bounds come from the first page alone, as the second has none to offer.
  EXPECT_EQ(*meta.statistics.min, one);
  EXPECT_EQ(*meta.statistics.max, three);
}

// Long text bounds are shortened and flagged inexact, in the page header and
// the chunk; short ones stay whole and unflagged.
TEST(PageBuilderTest, LongTextStatisticsAreShortenedBounds) {
  std::string low(kStatisticsValueLimit + 45, 'x');
  low[0] = 'a';
  std::string high(kStatisticsValueLimit + 45, 'y');
  high[0] = 'b';
  PageBuilder builder;
  std::vector<Page> pages;
  const LeafColumn leaf = Leaf(PhysicalType::kByteArray);
  // The larger text goes in first, so the bounds cannot come out right by mere position.
  ASSERT_TRUE(builder.MakePlainPages(leaf, Texts({high, low}), &pages).ok());
  ASSERT_TRUE(builder.MakePlainPages(leaf, Texts({"c", "d"}), &pages).ok());
  ASSERT_EQ(pages.size(), 2u);
  const DecodedPage first = Decode(pages[0]);
  const ThriftValue& stats = first.header[5][5];
  EXPECT_EQ(stats[6].binary, low.substr(0, kStatisticsValueLimit));
  EXPECT_EQ(stats[2].binary, low.substr(0, kStatisticsValueLimit));
  // A prefix sorts before the full text, so it works as a lower bound as it stands. For the
  // maximum it would be too small; raising its last byte from 'y' to 'z' puts it above every text
  // that starts with the original prefix.
  std::string raised_max = high.substr(0, kStatisticsValueLimit);
  raised_max.back() = 'z';
  EXPECT_EQ(stats[5].binary, raised_max);
  EXPECT_EQ(stats[7].i, 0);  // is_max_value_exact false
  EXPECT_EQ(stats[8].i, 0);  // is_min_value_exact false
  const DecodedPage second = Decode(pages[1]);
  const ThriftValue& short_stats = second.header[5][5];
  EXPECT_FALSE(short_stats.Has(7) || short_stats.Has(8));

  const ColumnMetaData meta = FixedChunkMetaData(leaf, pages);
  EXPECT_EQ(*meta.statistics.min, low.substr(0, kStatisticsValueLimit));
  EXPECT_FALSE(meta.statistics.min_exact);
  // "d" sorts after the shortened bound starting with 'b', so the chunk takes it from the second
  // page along with that page's exactness. The minimum comes from the first page and stays
  // inexact: the flags are kept for each bound separately.
  EXPECT_EQ(*meta.statistics.max, "d");
  EXPECT_TRUE(meta.statistics.max_exact);
}

// A dictionary that a page would take past its limit stops growing: that page
// and every later one of the leaf are PLAIN, and still hold every value.
TEST(PageBuilderTest, FullDictionaryFallsBackToPlainPages) {
  std::vector<std::string> texts;
  for (int i = 0; i < 200000; ++i) texts.push_back("value" + std::to_string(i));
  texts.push_back("value7");  // seen before, yet PLAIN once the dictionary is full
  const LeafColumn leaf = Leaf(PhysicalType::kByteArray, false, true);
  PageBuilder builder;
  ColumnDictionary dictionary;
  std::vector<Page> pages;
  ASSERT_TRUE(builder.MakeDictionaryPages(leaf, Texts(texts), &dictionary, &pages).ok());
  EXPECT_TRUE(dictionary.full());
  EXPECT_LE(dictionary.page_body_bytes(), kDictionaryPageLimit);
  size_t dictionary_pages = 0;
  std::string plain_values;
  for (const Page& page : pages) {
    const int64_t encoding = Decode(page).header[5][2].i;
    if (encoding == 2) {
      ++dictionary_pages;
      EXPECT_EQ(plain_values, "") << "a dictionary page after a PLAIN one";
    } else {
      EXPECT_EQ(encoding, 0);
      // The leaf is REQUIRED, so a PLAIN body holds no levels and the bodies can simply be joined.
      plain_values += Decode(page).body;
    }
  }
  // The dictionary and the PLAIN pages together hold each value once.
  size_t entries_in_dictionary = 0;
  // The loop above found no dictionary page after a PLAIN one, so the first dictionary_pages
  // elements are exactly those pages.
  for (size_t i = 0; i < dictionary_pages; ++i)
    entries_in_dictionary += pages[i].num_values;
  // The first 200000 texts are all different, so each entry on a dictionary page added one value.
  // Equality also shows that the page which did not fit left none of its values in the dictionary.
  EXPECT_EQ(dictionary.size(), entries_in_dictionary);
  EXPECT_GT(dictionary_pages, 0u);
  EXPECT_LT(dictionary_pages, pages.size());
  // The last ten bytes are a four-byte length of 6 and the six characters of the final text.
  EXPECT_EQ(plain_values.substr(plain_values.size() - 10),
            Bytes({6, 0, 0, 0}) + "value7");
}

// A page too large for the int32 sizes of the format is an error, not a
// wrapped size (the limit is lowered here to keep the test small).
TEST(PageBuilderTest, PageBeyondTheFormatLimitIsAnError) {
  PageBuilder builder({}, 1000);
  std::vector<Page> pages;
  const Status plain = builder.MakePlainPages(
      Leaf(PhysicalType::kByteArray),
      Texts({std::string(600, 'a'), std::string(600, 'b')}), &pages);
  // Each value takes 4 + 600 bytes, and 2 * 604 = 1208. The length prefixes count towards the
  // limit.
  EXPECT_EQ(plain.message(),
            "a page of 1208 bytes is more than a Parquet page can hold (1000 bytes)");
  ColumnDictionary dictionary;
  const Status dictionary_page =
      builder.MakeDictionaryPages(Leaf(PhysicalType::kByteArray, false, true),
                                  Texts({std::string(1001, 'c')}), &dictionary, &pages);
  EXPECT_FALSE(dictionary_page.ok());
  // The value of 1001 bytes is over the limit by itself, and the failed call must not leave it in
  // the dictionary.
  EXPECT_EQ(dictionary.size(), 0u);
}

TEST(ColumnChunkTest, MetadataAndChunkStatistics) {
  // Pages with signed zeros: a later equal minimum replaces the chunk's, a
  // later equal maximum does not; a page without values is passed over.
  const double negative_zero = -0.0;
  // The three calls append in order -0.0, two nulls, 0.0, and the chunk statistics depend on that
  // order.
  std::vector<Page> pages;
  Entries first;
  first.num_entries = 1;
  first.defined = {1};
  first.doubles = {negative_zero};
  Entries empty;
  empty.num_entries = 2;
  empty.defined = {0, 0};
  Entries second;
  second.num_entries = 1;
  second.defined = {1};
  second.doubles = {0.0};
  PageBuilder builder;
  const LeafColumn leaf = Leaf(PhysicalType::kDouble, true);
  ASSERT_TRUE(builder.MakePlainPages(leaf, first, &pages).ok());
  ASSERT_TRUE(builder.MakePlainPages(leaf, empty, &pages).ok());
  ASSERT_TRUE(builder.MakePlainPages(leaf, second, &pages).ok());
  const ColumnMetaData meta = FixedChunkMetaData(leaf, pages);
  // Nulls count as values here: 1 + 2 + 1 entries, of which only two are defined.
  EXPECT_EQ(meta.num_values, 4);
  EXPECT_EQ(*meta.statistics.null_count, 2);
  // All zero bytes are 0.0 from the last page; the 0x80 in the final byte of the maximum is the
  // sign bit of -0.0 from the first.
  EXPECT_EQ(*meta.statistics.min, std::string(8, '\0'));
  EXPECT_EQ(*meta.statistics.max, Bytes({0, 0, 0, 0, 0, 0, 0, 0x80}));
  int64_t compressed = 0, uncompressed = 0;
  for (const Page& page : pages) {
    compressed += static_cast<int64_t>(page.bytes.size());
    uncompressed += page.uncompressed_size;
  }
  // Both totals include the page headers, since page.bytes starts with the header and
  // uncompressed_size counts it.
  EXPECT_EQ(meta.total_compressed_size, compressed);
  EXPECT_EQ(meta.total_uncompressed_size, uncompressed);
  // Comparing vectors fixes the order of the encodings too.
  EXPECT_EQ(meta.encodings, (std::vector<Encoding>{Encoding::kRle, Encoding::kBitPacked,
                                                   Encoding::kPlain}));

  // Only the all-null page is passed, so no page can supply a bound and both stay unset while the
  // nulls are still counted.
  const ColumnMetaData no_values =
      FixedChunkMetaData(leaf, std::span<const Page>(pages).subspan(1, 1));
  EXPECT_EQ(*no_values.statistics.null_count, 2);
  EXPECT_FALSE(no_values.statistics.min.has_value());
  EXPECT_FALSE(no_values.statistics.max.has_value());
}

}  // namespace
}  // namespace rowhaul::parquet
