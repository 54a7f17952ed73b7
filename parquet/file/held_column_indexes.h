// The column indexes of a file's chunks, from the row group that made them to
// the end of the file, where they are written. A long text's page bounds make
// an index of up to 2 KiB a page: held as structures, the indexes of a file
// of long texts outgrew its row group. Each chunk's index is held serialised
// instead, in pieces that are Snappy-compressed where that saves memory
// (bounds of similar texts share long stretches); serialising piece by piece
// keeps a large chunk's index from being held twice at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "parquet/file/metadata.h"

namespace rowhaul::parquet {

class HeldColumnIndexes {
 public:
  // Holds the index of the next chunk in file order; none for a chunk that
  // has no index.
  void Add(const std::optional<ColumnIndex>& index);

  // The chunks held, with an index or not.
  size_t size() const { return held_.size(); }
  // The bytes their indexes take here.
  size_t held_bytes() const { return held_bytes_; }
  // Whether the `chunk`th chunk has an index, and its serialised length.
  bool has_index(size_t chunk) const { return held_[chunk].has_value(); }
  uint64_t serialized_length(size_t chunk) const { return held_[chunk]->length; }
  // Hands the `chunk`th index, as SerializeColumnIndex writes it, to
  // `append` piece by piece; returns the first error of `append`.
  Status Write(size_t chunk, const std::function<Status(std::string_view)>& append) const;

 private:
  struct Piece {
    std::string bytes;
    bool compressed = false;
  };
  struct Chunk {
    std::vector<Piece> pieces;
    uint64_t length = 0;  // serialised
  };

  // Moves the serialised bytes so far into a piece of `chunk`.
  void HoldPiece(Chunk* chunk);

  std::vector<std::optional<Chunk>> held_;
  size_t held_bytes_ = 0;
  std::string serialized_;  // the piece being serialised
};

}  // namespace rowhaul::parquet
