// The Parquet writer for one file: create, write rows, stop. Rows are
// buffered, converted in parallel blocks into compressed pages and
// written as row groups of about 128 MiB; stop writes the page indexes, the
// footer and the closing magic.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/status.h"
#include "parquet/compression.h"
#include "parquet/file_schema.h"
#include "parquet/output_file.h"

namespace rowhaul::parquet {

// One value of a row: a byte string or NULL (distinct from the empty text).
struct Field {
  std::string_view bytes;
  bool is_null = false;
  // The value as the database sent it, when `bytes` is a repair of it (bad
  // UTF-8 replaced). The row size estimate counts these original bytes.
  std::optional<std::string_view> original_bytes = std::nullopt;
};

// What a caller may choose for a file; the defaults give the standard layout.
struct WriterSettings {
  Compression compression;  // Snappy unless chosen otherwise
};

class Writer {
 public:
  // Writes the magic. `file` must outlive the writer; the writer only
  // appends to it and never closes it.
  static Result<std::unique_ptr<Writer>> Create(FileSchema schema,
                                                OutputFile* file,
                                                int parallelism,
                                                WriterSettings settings = {});
  // Same, reading the JSON schema description first; on a bad description
  // nothing is written.
  static Result<std::unique_ptr<Writer>> Create(std::string_view schema_json,
                                                OutputFile* file,
                                                int parallelism);
  virtual ~Writer() = default;

  // Appends one row: one field per leaf, in leaf order. May flush; returns
  // the first conversion or write error. A NULL in a REQUIRED leaf fails at
  // once with `NULL in column "NAME", which the database reports as NOT NULL`.
  virtual Status Write(std::span<const Field> row) = 0;

  // What the writer holds and has not yet written: the estimated size of
  // its buffered rows plus its finished pages.
  virtual uint64_t BufferedBytes() const = 0;

  // Flushes what is buffered and finishes the file.
  virtual Status Stop() = 0;
};

}  // namespace rowhaul::parquet
