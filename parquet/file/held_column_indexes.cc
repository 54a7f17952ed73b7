/*
 * Serialises each chunk's column index, cuts the bytes into pieces, compresses those that shrink
 * enough and later replays them in order. A chunk is known by its position, so Add must run once
 * per chunk in file order. The scratch string is shared between calls and is empty again after
 * each Add.
 */
#include "parquet/file/held_column_indexes.h"

#include <snappy.h>

#include <cassert>

#include "parquet/file/thrift_compact.h"

namespace rowhaul::parquet {
namespace {

constexpr size_t kPieceBytes = 1 << 20;

}  // namespace

// Writes the layout of SerializeColumnIndex (the tests hold the two to the
// same bytes), cutting a piece whenever one is full.
void HeldColumnIndexes::Add(const std::optional<ColumnIndex>& index) {
  // Comes before the early return, so that a chunk without an index still takes a position.
  std::optional<Chunk>& chunk = held_.emplace_back();
  if (!index) return;
  chunk.emplace();
  serialized_.clear();
  ThriftCompactWriter writer(&serialized_);
  auto write_bounds = [&](int16_t field_id, const std::vector<std::string_view>& bounds) {
    writer.FieldList(field_id, ThriftType::kBinary, bounds.size());
    for (const std::string_view bound : bounds) {
      writer.ElementBinary(bound);
      // Checked after a whole bound, so a piece can pass 1 MiB by part of its last bound, and a
      // cut can fall inside a list.
      if (serialized_.size() >= kPieceBytes) HoldPiece(&*chunk);
    }
  };
  writer.BeginStruct();
  writer.FieldList(1, ThriftType::kBoolTrue, index->null_pages.size());
  for (bool null_page : index->null_pages) writer.ElementBool(null_page);
  write_bounds(2, index->min_values);
  write_bounds(3, index->max_values);
  writer.FieldI32(4, 0);  // boundary_order UNORDERED
  writer.EndStruct();
  HoldPiece(&*chunk);
}

void HeldColumnIndexes::HoldPiece(Chunk* chunk) {
  chunk->length += serialized_.size();
  Piece& piece = chunk->pieces.emplace_back();
  snappy::Compress(serialized_.data(), serialized_.size(), &piece.bytes);
  // Bytes that do not compress are kept as they are, which spares
  // decompressing them.
  piece.compressed = piece.bytes.size() < serialized_.size() - serialized_.size() / 8;
  // Of 1000 bytes, a result of 874 or fewer stays compressed; at 875 the plain bytes are kept.
  if (!piece.compressed) piece.bytes = serialized_;
  piece.bytes.shrink_to_fit();
  held_bytes_ += piece.bytes.size();
  serialized_.clear();
}

Status HeldColumnIndexes::Write(
    size_t chunk, const std::function<Status(std::string_view)>& append) const {
  std::string uncompressed;
  // The chunk must have an index, so ask has_index first.
  for (const Piece& piece : held_[chunk]->pieces) {
    if (!piece.compressed) {
      ROWHAUL_RETURN_IF_ERROR(append(piece.bytes));
      continue;
    }
    const bool valid =
        snappy::Uncompress(piece.bytes.data(), piece.bytes.size(), &uncompressed);
    assert(valid);
    (void)valid;
    // The buffer is reused for the next piece, so append must be done with the view when it
    // returns.
    ROWHAUL_RETURN_IF_ERROR(append(uncompressed));
  }
  return Status::Ok();
}

}  // namespace rowhaul::parquet
