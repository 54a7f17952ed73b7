// The page arena: page bytes that stay put until the arena is reset, chunks
// that go back to their pool and are reused by the next arena or writer,
// also from several threads at once.
#include "parquet/memory/page_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "parquet/writer/writer.h"
#include "tests/parquet/writer_fixture_util.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::parquet {
namespace {

using ::rowhaul::testing::QueryDuckDb;
using ::rowhaul::testing::TempDir;
using testing::CheckFileLayout;
using testing::MakeSchema;
using testing::MemoryOutputFile;
using testing::TestColumn;

constexpr size_t kChunk = PageChunkPool::kChunkBytes;

// Fills every allocation with a byte of its own, then checks them all: an
// allocation that overlaps another, or runs past its chunk, shows as a
// wrong byte.
void AllocateAndCheck(PageArena* arena, const std::vector<size_t>& sizes) {
  std::vector<std::span<char>> spans;
  for (size_t i = 0; i < sizes.size(); ++i) {
    spans.push_back(arena->Allocate(sizes[i]));
    ASSERT_EQ(spans.back().size(), sizes[i]);
    std::fill(spans.back().begin(), spans.back().end(), static_cast<char>('A' + i));
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    SCOPED_TRACE("allocation " + std::to_string(i) + " of " + std::to_string(sizes[i]));
    EXPECT_EQ(std::count(spans[i].begin(), spans[i].end(), static_cast<char>('A' + i)),
              static_cast<std::ptrdiff_t>(sizes[i]));
  }
}

TEST(PageArenaTest, BytesStayPutUntilReset) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    size_t chunks_made;  // large pages are not chunks
  };
  const Case cases[] = {
      {"small pages share a chunk", {1, 8192, 11000, 64}, 1},
      {"a page that does not fit starts a chunk", {kChunk - 100, 101, 100}, 2},
      {"pages of exactly a chunk", {kChunk, kChunk, 1}, 3},
      {"a page larger than a chunk stands alone", {10, kChunk + 1, 3 * kChunk, 20}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageChunkPool pool;
    {
      PageArena arena(&pool);
      AllocateAndCheck(&arena, c.sizes);
      EXPECT_EQ(pool.chunks_made(), c.chunks_made);
    }
    // Freed: the same pages again take no new chunk.
    PageArena again(&pool);
    AllocateAndCheck(&again, c.sizes);
    EXPECT_EQ(pool.chunks_made(), c.chunks_made);
  }
}

// A chunk aligned to its size can be backed by one huge page.
TEST(PageArenaTest, ChunksAreAlignedToTheirSize) {
  PageChunkPool pool;
  PageArena arena(&pool);
  for (int i = 0; i < 3; ++i) {
    const std::span<char> page = arena.Allocate(kChunk);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page.data()) % kChunk, 0u);
  }
}

TEST(PageArenaTest, ResetGivesChunksToTheNextArena) {
  PageChunkPool pool;
  PageArena first(&pool);
  PageArena second(&pool);
  AllocateAndCheck(&first, {kChunk / 2, kChunk / 2 + 1, 10});
  ASSERT_EQ(pool.chunks_made(), 2u);
  first.Reset();
  AllocateAndCheck(&second, {kChunk, kChunk / 3});
  AllocateAndCheck(&first, {5});
  EXPECT_EQ(pool.chunks_made(), 3u);

  // A moved arena hands its chunks back once, from where it went.
  PageArena moved(std::move(second));
  moved = PageArena(&pool);
  AllocateAndCheck(&moved, {kChunk, kChunk});
  EXPECT_EQ(pool.chunks_made(), 3u);
}

TEST(PageArenaTest, ThreadsShareOnePool) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  PageChunkPool pool;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool] {
      PageArena arena(&pool);
      for (int round = 0; round < kRounds; ++round) {
        AllocateAndCheck(&arena, {kChunk / 2, kChunk / 2, kChunk / 4, 9000});
        arena.Reset();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each thread holds at most two chunks at a time.
  EXPECT_LE(pool.chunks_made(), 2u * kThreads);
}

// The copies of a list share one pool: the second file reuses the first
// one's chunks and comes out as a writer with chunks of its own writes it.
TEST(PageArenaTest, WritersSharingAPoolWriteTheSameBytes) {
  constexpr int kRows = 3000;
  const TestColumn columns[] = {{"id", PhysicalType::kInt64},
                                {"doc", PhysicalType::kByteArray, true}};
  std::string text;
  for (int i = 0; text.size() < 4000 + kRows; ++i) {
    text += std::to_string(static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull);
  }
  auto write = [&](PageChunkPool* pool) {
    MemoryOutputFile file;
    auto writer = Writer::Create(MakeSchema(columns), &file,
                                 {.compression = {}, .page_chunks = pool});
    EXPECT_TRUE(writer.ok());
    for (int i = 0; i < kRows; ++i) {
      const std::string id = std::to_string(i);
      const Field row[] = {
          Field::Bytes(id),
          i % 7 == 0 ? Field::Null()
                     : Field::Bytes(std::string_view(text).substr(i, 1000 + i))};
      EXPECT_TRUE((*writer)->Write(row).ok());
    }
    EXPECT_TRUE((*writer)->Stop().ok());
    return file.bytes();
  };
  const std::string alone = write(nullptr);
  PageChunkPool pool;
  EXPECT_EQ(write(&pool), alone);
  const size_t chunks_after_first = pool.chunks_made();
  EXPECT_GE(chunks_after_first, 2u);
  EXPECT_EQ(write(&pool), alone);
  EXPECT_EQ(pool.chunks_made(), chunks_after_first);
  CheckFileLayout(alone);

  TempDir dir;
  const std::string path = dir.File("shared.parquet");
  std::ofstream(path, std::ios::binary) << alone;
  const nlohmann::json result = QueryDuckDb(
      "SELECT count(*), count(doc), sum(length(doc)), max(doc) FILTER (WHERE id = 2999) "
      "= '" +
      text.substr(2999, 3999) + "' FROM read_parquet('" + path + "')");
  ASSERT_FALSE(result.is_null());
  int64_t lengths = 0;
  for (int i = 0; i < kRows; ++i) lengths += i % 7 == 0 ? 0 : 1000 + i;
  EXPECT_EQ(result["rows"][0],
            nlohmann::json::array({"3000", "2571", std::to_string(lengths), true}));
}

}  // namespace
}  // namespace rowhaul::parquet
