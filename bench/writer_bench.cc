// Writes a few million rows of mixed columns (INT64, INT32 with nulls,
// DOUBLE, plain text, dictionary text with nulls) through the Parquet
// writer into a temporary file. The rows are made before timing, so the
// figure covers buffering, number scans, encoding, Snappy and writes.
// BM_WriteMixedRows hands every value as its column text; BM_WriteTypedRows
// hands the numbers as typed fields instead, which skips their scans.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "parquet/writer/writer.h"

namespace rowhaul::parquet {
namespace {

constexpr int kColumns = 5;

// Row i holds: id = i; qty = i % 1000, NULL when i % 20 == 0;
// price = (i % 100000) / 100; note = "note-" + (i * 2654435761) mod 2^32;
// category = "category_" + i % 200, NULL when i % 17 == 0.
struct BenchRows {
  std::string bytes;
  std::vector<uint32_t> ends;  // per cell
  std::vector<uint8_t> nulls;  // per cell
  uint64_t num_rows = 0;

  std::string_view text(size_t cell) const {
    const uint32_t begin = cell == 0 ? 0 : ends[cell - 1];
    return std::string_view(bytes).substr(begin, ends[cell] - begin);
  }
};

const BenchRows& Rows(uint64_t num_rows) {
  static BenchRows rows;
  if (rows.num_rows == num_rows) return rows;
  rows = BenchRows();
  rows.num_rows = num_rows;
  char text[64];
  const auto add = [&](int length, bool is_null) {
    if (!is_null) rows.bytes.append(text, static_cast<size_t>(length));
    rows.ends.push_back(static_cast<uint32_t>(rows.bytes.size()));
    rows.nulls.push_back(is_null);
  };
  for (uint64_t i = 0; i < num_rows; ++i) {
    add(std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(i)), false);
    add(std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(i % 1000)),
        i % 20 == 0);
    add(std::snprintf(text, sizeof text, "%.2f", static_cast<double>(i % 100000) / 100), false);
    add(std::snprintf(text, sizeof text, "note-%llu",
                      static_cast<unsigned long long>((i * 2654435761ull) % 4294967296ull)),
        false);
    add(std::snprintf(text, sizeof text, "category_%llu",
                      static_cast<unsigned long long>(i % 200)),
        i % 17 == 0);
  }
  return rows;
}

FileSchema BenchSchema() {
  constexpr auto kUtf8 = ConvertedType::kUtf8;
  const ColumnSpec columns[kColumns] = {
      MakeColumnSpec("id", PhysicalType::kInt64, {}, Encoding::kPlain, Repetition::kRequired),
      MakeColumnSpec("qty", PhysicalType::kInt32, {}, Encoding::kPlain, Repetition::kOptional),
      MakeColumnSpec("price", PhysicalType::kDouble, {}, Encoding::kPlain, Repetition::kRequired),
      MakeColumnSpec("note", PhysicalType::kByteArray, kUtf8, Encoding::kPlain, Repetition::kRequired),
      MakeColumnSpec("category", PhysicalType::kByteArray, kUtf8, Encoding::kPlainDictionary,
       Repetition::kOptional),
  };
  return std::move(BuildFileSchema("bench", columns)).value();
}

// Every field as its column text.
void TextFields(const BenchRows& rows, uint64_t row, Field* fields) {
  for (int c = 0; c < kColumns; ++c) {
    const size_t cell = row * kColumns + c;
    fields[c] = rows.nulls[cell] != 0 ? Field::Null() : Field::Bytes(rows.text(cell));
  }
}

// The numbers as typed fields, the texts as before.
void TypedFields(const BenchRows& rows, uint64_t row, Field* fields) {
  TextFields(rows, row, fields);
  fields[0] = Field::Int64(static_cast<int64_t>(row));
  if (!fields[1].is_null()) fields[1] = Field::Int64(static_cast<int64_t>(row % 1000));
  fields[2] = Field::Double(static_cast<double>(row % 100000) / 100);
}

void WriteRows(benchmark::State& state,
               void (*make_fields)(const BenchRows&, uint64_t, Field*)) {
  const uint64_t num_rows = static_cast<uint64_t>(state.range(0));
  const BenchRows& rows = Rows(num_rows);
  const char* dir = std::getenv("TMPDIR");
  const std::string path =
      std::string(dir ? dir : "/tmp") + "/rowhaul_writer_bench.parquet";
  int64_t file_bytes = 0;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    FdOutputFile file(fd, path);
    auto writer = Writer::Create(BenchSchema(), &file);
    if (!writer.ok()) {
      state.SkipWithError(writer.status().message().c_str());
      break;
    }
    Field fields[kColumns];
    for (uint64_t r = 0; r < num_rows; ++r) {
      make_fields(rows, r, fields);
      const Status status = (*writer)->Write(fields);
      if (!status.ok()) state.SkipWithError(status.message().c_str());
    }
    const Status status = (*writer)->Stop();
    if (!status.ok()) state.SkipWithError(status.message().c_str());
    file_bytes = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
  }
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(num_rows));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows.bytes.size()));
  state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
  state.counters["file_MB/s"] = benchmark::Counter(
      static_cast<double>(file_bytes) / 1e6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_WriteMixedRows(benchmark::State& state) { WriteRows(state, TextFields); }
void BM_WriteTypedRows(benchmark::State& state) { WriteRows(state, TypedFields); }

BENCHMARK(BM_WriteMixedRows)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_WriteTypedRows)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace rowhaul::parquet

BENCHMARK_MAIN();
