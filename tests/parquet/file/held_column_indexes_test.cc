// Held column indexes give back exactly the bytes the index serialises to,
// whether they were compressed or kept as they were, in chunk order.
#include "parquet/file/held_column_indexes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/parquet/writer_fixture_util.h"

namespace rowhaul::parquet {
namespace {

using testing::Letters;

// Every fifth page holds only NULLs; the others take bounds of about 1 KiB
// from `bound_text`, `stride` bytes apart. The index views the text, which
// `texts` keeps.
ColumnIndex IndexOf(std::deque<std::string>* texts, int pages, std::string bound_text,
                    size_t stride = 1) {
  const std::string_view text = texts->emplace_back(std::move(bound_text));
  ColumnIndex index;
  for (int page = 0; page < pages; ++page) {
    const bool null_page = page % 5 == 4;
    index.null_pages.push_back(null_page);
    const size_t at = static_cast<size_t>(page) * stride % (text.size() - 1025);
    index.min_values.push_back(null_page ? "" : text.substr(at, 1024));
    index.max_values.push_back(null_page ? "" : text.substr(at + 1, 1025));
  }
  return index;
}

TEST(HeldColumnIndexesTest, GivesBackTheSerialisedIndexOfEachChunk) {
  std::string repeated;
  while (repeated.size() < 4096) repeated += "0cc175b9c0f1b6a831c399e269772661 ";
  std::deque<std::string> texts;
  struct Case {
    const char* name;
    std::optional<ColumnIndex> index;
  };
  const Case cases[] = {
      {"long similar bounds", IndexOf(&texts, 300, repeated)},
      {"an index larger than a piece", IndexOf(&texts, 1200, repeated)},
      {"bounds that do not compress", IndexOf(&texts, 300, Letters(300 * 2050 + 1025, 3), 2050)},
      {"a chunk without an index", std::nullopt},
      {"an index without pages", ColumnIndex()},
      {"bounds of one repeated byte", IndexOf(&texts, 40, std::string(2000, '\x01'))},
  };
  HeldColumnIndexes held;
  for (const Case& c : cases) held.Add(c.index);
  ASSERT_EQ(held.size(), std::size(cases));
  for (size_t chunk = 0; chunk < std::size(cases); ++chunk) {
    SCOPED_TRACE(cases[chunk].name);
    ASSERT_EQ(held.has_index(chunk), cases[chunk].index.has_value());
    if (!cases[chunk].index) continue;
    std::string expected;
    SerializeColumnIndex(*cases[chunk].index, &expected);
    std::string written;
    int pieces = 0;
    const Status status = held.Write(chunk, [&](std::string_view piece) {
      ++pieces;
      written.append(piece);
      return Status::Ok();
    });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(written, expected);
    EXPECT_EQ(held.serialized_length(chunk), expected.size());
    // A large index comes in pieces, so that it is never held whole.
    EXPECT_EQ(pieces > 1, expected.size() > (1u << 20));
  }
  // The first error of the sink stops the writing.
  int calls = 0;
  const Status failed = held.Write(1, [&](std::string_view) {
    ++calls;
    return Status::Error("write t.parquet: No space left on device");
  });
  EXPECT_EQ(failed.message(), "write t.parquet: No space left on device");
  EXPECT_EQ(calls, 1);
}

// Bounds of texts with long common stretches, like most text columns, are
// held in a fraction of their size; random bounds in no more than theirs.
TEST(HeldColumnIndexesTest, SimilarBoundsAreHeldCompressed) {
  std::string repeated;
  while (repeated.size() < 4096) repeated += "0cc175b9c0f1b6a831c399e269772661 ";
  std::deque<std::string> texts;
  const ColumnIndex similar = IndexOf(&texts, 300, repeated);
  const ColumnIndex random = IndexOf(&texts, 300, Letters(300 * 2050 + 1025, 5), 2050);
  std::string similar_bytes;
  std::string random_bytes;
  SerializeColumnIndex(similar, &similar_bytes);
  SerializeColumnIndex(random, &random_bytes);

  HeldColumnIndexes held;
  held.Add(similar);
  EXPECT_LT(held.held_bytes(), similar_bytes.size() / 8);
  const size_t after_similar = held.held_bytes();
  held.Add(random);
  EXPECT_LE(held.held_bytes() - after_similar, random_bytes.size());
}

}  // namespace
}  // namespace rowhaul::parquet
