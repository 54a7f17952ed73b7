/*
 * Checks page compression at three depths: single buffers, codec names with their level limits,
 * and whole files. Buffers go through Compressor and come back through each codec's own library,
 * so a mistake shared by both directions can't hide. The file test writes the same rows once per
 * codec setting, compares each file's page layout with the Snappy one, then has DuckDB read all
 * files in one query whose sums and digests must agree.
 */
#include "parquet/encoding/compression.h"

#include <gtest/gtest.h>
#include <lz4.h>
#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "parquet/writer/writer.h"
#include "tests/parquet/writer_fixture_util.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::parquet {
namespace {

using testing::MakeRow;
using testing::MakeSchema;
using testing::MemoryOutputFile;
using testing::TestColumn;

// Decompresses with the codec's own library, independently of Compressor.
std::string Decompress(CompressionCodec codec, const std::string& data, size_t size) {
  // The caller passes the original size because a raw LZ4 block doesn't record it. Failures come
  // back as marker texts that equal none of the test inputs, so they surface as an ordinary
  // mismatch.
  std::string out(size, '\0');
  switch (codec) {
    case CompressionCodec::kUncompressed:
      return data;
    case CompressionCodec::kSnappy:
      if (!snappy::Uncompress(data.data(), data.size(), &out)) return "<bad snappy>";
      return out;
    case CompressionCodec::kZstd:
      // ZSTD reports errors through the same size_t result, as values far above a real size, so
      // this one comparison catches both a failure and a wrong length.
      if (ZSTD_decompress(out.data(), out.size(), data.data(), data.size()) != size) {
        return "<bad zstd>";
      }
      return out;
    case CompressionCodec::kLz4Raw:
      // A negative result means malformed input; comparing with the exact size also rejects a
      // block that decodes to fewer bytes.
      if (LZ4_decompress_safe(data.data(), out.data(), static_cast<int>(data.size()),
                              static_cast<int>(size)) != static_cast<int>(size)) {
        return "<bad lz4>";
      }
      return out;
    case CompressionCodec::kGzip: {
      // Zeroed fields make zlib use its default allocators and must be set before inflateInit2
      // reads them.
      z_stream stream{};
      inflateInit2(&stream, 15 + 16);  // gzip wrapper only
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      stream.avail_in = static_cast<uInt>(data.size());
      // The spare byte exposes output that is too long: one extra byte makes the result longer
      // than the input it is compared with, and more than that keeps inflate from reaching the
      // stream's end.
      out.resize(size + 1);
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&stream, Z_FINISH);
      const size_t produced = out.size() - stream.avail_out;
      inflateEnd(&stream);
      // Leftover input means bytes follow the gzip stream, which would otherwise go unnoticed
      // because inflate stops at the trailer.
      if (rc != Z_STREAM_END || stream.avail_in != 0) return "<bad gzip>";
      out.resize(produced);
      return out;
    }
  }
  return "<unknown codec>";
}

const CompressionCodec kCodecs[] = {CompressionCodec::kUncompressed, CompressionCodec::kSnappy,
                                    CompressionCodec::kGzip, CompressionCodec::kZstd,
                                    CompressionCodec::kLz4Raw};

TEST(CompressionTest, EveryCodecRoundTripsThroughItsLibrary) {
  // The fixed seed gives the same noise on each run. Such bytes hardly compress, so the output can
  // be larger than the input, the opposite of the 8192 equal bytes.
  std::mt19937 random(7);
  std::string noise(9000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string inputs[] = {"", "a", std::string(8192, 'x'), noise,
                                "id,title\n1,pen\n2,ink\n3,pen\n"};
  const std::optional<int> levels[] = {std::nullopt, 1, 9};
  for (CompressionCodec codec : kCodecs) {
    for (std::optional<int> level : levels) {
      // Codecs without levels run only with the default; gzip and zstd also run with 1 and 9.
      if (level && !CheckLevel(codec, *level).ok()) continue;
      Compressor compressor({codec, level});
      // The same compressor serves page after page.
      for (const std::string& input : inputs) {
        SCOPED_TRACE(std::string(CodecName(codec)) + " level " +
                     (level ? std::to_string(*level) : "default") + " size " +
                     std::to_string(input.size()));
        // Old content must be replaced, not appended to: a surviving "stale" would corrupt the
        // data handed to Decompress.
        std::string compressed = "stale";
        compressor.Compress(input, &compressed);
        EXPECT_EQ(Decompress(codec, compressed, input.size()), input);
      }
    }
  }
}

TEST(CompressionTest, NamesAndLevels) {
  for (CompressionCodec codec : kCodecs) {
    EXPECT_EQ(CodecFromName(CodecName(codec)), codec);
  }
  // Names match exactly, in lower case, and LZ4 goes by "lz4" here although DuckDB reports it as
  // LZ4_RAW.
  EXPECT_FALSE(CodecFromName("SNAPPY").has_value());
  EXPECT_FALSE(CodecFromName("lz4_raw").has_value());
  EXPECT_FALSE(CodecFromName("").has_value());

  // The upper zstd limit comes from the linked library, since it can differ between releases. For
  // the same reason the expected text stops before the range, and messages are compared by prefix.
  const struct {
    CompressionCodec codec;
    int level;
    const char* error;  // empty: accepted
  } cases[] = {
      {CompressionCodec::kGzip, 0, ""},
      {CompressionCodec::kGzip, 9, ""},
      {CompressionCodec::kGzip, 10, "codec gzip takes levels 0 to 9"},
      {CompressionCodec::kGzip, -1, "codec gzip takes levels 0 to 9"},
      {CompressionCodec::kZstd, 1, ""},
      {CompressionCodec::kZstd, ZSTD_maxCLevel(), ""},
      {CompressionCodec::kZstd, ZSTD_maxCLevel() + 1, "codec zstd takes levels"},
      {CompressionCodec::kSnappy, 1, "codec snappy takes no level"},
      {CompressionCodec::kLz4Raw, 1, "codec lz4 takes no level"},
      {CompressionCodec::kUncompressed, 0, "codec none takes no level"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(CodecName(c.codec)) + " " + std::to_string(c.level));
    const Status status = CheckLevel(c.codec, c.level);
    if (*c.error == '\0') {
      EXPECT_TRUE(status.ok()) << status.message();
    } else {
      EXPECT_FALSE(status.ok());
      EXPECT_TRUE(status.message().starts_with(c.error)) << status.message();
    }
  }
}

// Every codec gives a file DuckDB reads with the same values, the codec in
// each chunk's metadata, and the same page boundaries as Snappy.
TEST(CompressionTest, WriterFilesWithEveryCodecReadBackByDuckDb) {
  const TestColumn columns[] = {
      {"id", PhysicalType::kInt64},
      {"qty", PhysicalType::kInt32, /*optional=*/true},
      {"title", PhysicalType::kByteArray, true},
      {"category", PhysicalType::kByteArray, true, /*dictionary=*/true},
  };
  const char* categories[] = {"office", "home", "garden"};
  std::vector<std::vector<std::string>> rows;
  // Ids are distinct, so ordering by them is unambiguous. Every tenth qty is null, which leaves
  // 4500 of 5000, and the categories cycle through three values.
  for (int i = 0; i < 5000; ++i) {
    rows.push_back({std::to_string(i * 7919LL), i % 10 == 0 ? std::string(testing::kNull)
                                                             : std::to_string(i % 300),
                    "title " + std::to_string(i), categories[i % 3]});
  }
  const struct {
    CompressionCodec codec;
    std::optional<int> level;
    const char* duckdb_name;
  } cases[] = {
      {CompressionCodec::kSnappy, std::nullopt, "SNAPPY"},
      {CompressionCodec::kUncompressed, std::nullopt, "UNCOMPRESSED"},
      {CompressionCodec::kGzip, std::nullopt, "GZIP"},
      {CompressionCodec::kGzip, 1, "GZIP"},
      {CompressionCodec::kZstd, std::nullopt, "ZSTD"},
      {CompressionCodec::kZstd, 19, "ZSTD"},
      {CompressionCodec::kLz4Raw, std::nullopt, "LZ4_RAW"},
  };
  const ::rowhaul::testing::TempDir dir;
  // Filled by the Snappy case, which must stay first in the table: later cases compare their
  // layout with it.
  std::vector<int> snappy_layout;
  std::string file_list;
  for (size_t case_idx = 0; case_idx < std::size(cases); ++case_idx) {
    const auto& c = cases[case_idx];
    SCOPED_TRACE(c.duckdb_name + std::string(" ") + std::to_string(c.level.value_or(-1)));
    MemoryOutputFile file;
    auto writer = Writer::Create(MakeSchema(columns), &file,
                                 {.compression = {c.codec, c.level}});
    ASSERT_TRUE(writer.ok()) << writer.status().message();
    for (const auto& texts : rows) ASSERT_TRUE((*writer)->Write(MakeRow(texts)).ok());
    ASSERT_TRUE((*writer)->Stop().ok());
    const std::string path = dir.File("case" + std::to_string(case_idx) + ".parquet");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before DuckDB opens it.
    std::ofstream(path, std::ios::binary) << file.bytes();
    file_list += (file_list.empty() ? "'" : ", '") + path + "'";

    const std::vector<int> layout = testing::CheckFileLayout(file.bytes());
    if (c.codec == CompressionCodec::kSnappy) snappy_layout = layout;
    EXPECT_EQ(layout, snappy_layout);
  }

  // One DuckDB run reads every file: its codecs, counts, sums and a digest
  // of all its values in row order.
  const nlohmann::json result = ::rowhaul::testing::QueryDuckDb(
      "WITH d AS (SELECT filename AS f, count(*)::VARCHAR AS n, sum(id)::VARCHAR AS ids, "
      "count(qty)::VARCHAR AS qtys, sum(qty)::VARCHAR AS qty_sum, "
      "count(DISTINCT category)::VARCHAR AS categories, "
      "md5(string_agg(concat_ws('|', id, qty, title, category), ',' ORDER BY id)) AS digest "
      "FROM read_parquet([" + file_list + "], filename=true) GROUP BY 1), "
      "m AS (SELECT file_name AS f, string_agg(DISTINCT compression) AS codecs "
      "FROM parquet_metadata([" + file_list + "]) GROUP BY 1) "
      "SELECT d.f, codecs, n, ids, qtys, qty_sum, categories, digest FROM d JOIN m ON d.f = m.f "
      "ORDER BY d.f");
  ASSERT_FALSE(result.is_null());
  // The query sorts by path and rows are matched to cases by index. That holds while the indexes
  // have one digit: "case10" would sort before "case2".
  ASSERT_EQ(result["rows"].size(), std::size(cases));
  int64_t qty_sum = 0;
  for (int i = 0; i < 5000; ++i) {
    if (i % 10 != 0) qty_sum += i % 300;
  }
  // The digest has no expected value of its own; the first file's serves as reference for the
  // rest. The counts and sums below tie the files to the rows written.
  const std::string digest = result["rows"][0][7];
  for (size_t case_idx = 0; case_idx < std::size(cases); ++case_idx) {
    const nlohmann::json& row = result["rows"][case_idx];
    SCOPED_TRACE(row.dump());
    EXPECT_EQ(row[0], dir.File("case" + std::to_string(case_idx) + ".parquet"));
    // The query joins the distinct codecs of a file's chunks into one text, so a single chunk with
    // another codec would make this a list and fail.
    EXPECT_EQ(row[1], cases[case_idx].duckdb_name);
    EXPECT_EQ(row[2], "5000");
    // The sum of i * 7919 for i from 0 to 4999: 12497500 * 7919.
    EXPECT_EQ(row[3], "98967702500");
    EXPECT_EQ(row[4], "4500");
    EXPECT_EQ(row[5], std::to_string(qty_sum));
    EXPECT_EQ(row[6], "3");
    EXPECT_EQ(row[7], digest);
  }
}

}  // namespace
}  // namespace rowhaul::parquet
