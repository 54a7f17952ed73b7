// The Parquet writer for one file: create, write rows, stop. Rows are
// buffered, converted in blocks (in parallel, as the layout has it) into
// compressed pages and written as row groups of about 128 MiB; stop writes
// the page indexes, the footer and the closing magic.
#pragma once

#include <memory>
#include <span>

#include "base/status.h"
#include "parquet/encoding/compression.h"
#include "parquet/file/file_schema.h"
#include "parquet/file/output_file.h"
#include "parquet/memory/field.h"
#include "parquet/memory/page_arena.h"
#include "parquet/writer/layout.h"
#include "parquet/writer/thread_pool.h"

namespace rowhaul::parquet {

// What a caller may choose for a file; the defaults give the standard layout.
struct WriterSettings {
  Compression compression;         // Snappy unless chosen otherwise
  Layout layout = Layout::kFixed;  // what it means: LayoutPolicy::Of
  // Where page bytes come from; must outlive the writer. Writers that share
  // a pool reuse each other's memory. None: the writer keeps its own.
  PageChunkPool* page_chunks = nullptr;
  // The threads that convert flushes, which every writer of a run may share;
  // must outlive the writer. None: the writer keeps threads of its own.
  ThreadPool* threads = nullptr;
};

class Writer {
 public:
  // Writes the magic. `file` must outlive the writer; the writer only
  // appends to it and never closes it.
  static Result<std::unique_ptr<Writer>> Create(FileSchema schema, OutputFile* file,
                                                WriterSettings settings = {});
  // A writer may be destroyed without Stop, after an error say: what it
  // wrote so far stays in the file, which is then incomplete.
  virtual ~Writer() = default;

  // Appends one row: one field per leaf, in leaf order. May flush; returns
  // the first conversion or write error. Once the writer holds an error,
  // Write and Stop return it at once.
  //
  // A leaf of column text (ValueInput::kText) takes byte strings and scans
  // them into its physical type. An INT32, INT64 or DOUBLE leaf also takes
  // an Int64, and a DOUBLE leaf a Double, standing for its decimal text or
  // its shortest text (base/float_text.h): the stored value, the error of a
  // value that does not fit (INT32) and the row size estimate are those of
  // that text.
  // A PLAIN leaf (ValueInput::kPlain) takes the values themselves: an Int64
  // for INT32 (it must fit) or INT64, a Float for FLOAT, a Double for DOUBLE,
  // a byte string for BYTE_ARRAY and one of exactly the leaf's length for
  // FIXED_LEN_BYTE_ARRAY. The row size estimate counts each value as its
  // PLAIN width plus 2.
  // Every leaf that is not REQUIRED takes NULL; a NULL in a REQUIRED leaf
  // fails with `NULL in column "NAME", which the database reports as NOT
  // NULL`. Any other field a leaf does not take fails the row at once, with
  // an error naming the column.
  virtual Status Write(std::span<const Field> row) = 0;

  // What the writer holds and has not yet written: the estimated size of
  // its buffered rows plus its finished pages.
  virtual uint64_t BufferedBytes() const = 0;
  // Whether BufferedBytes() counts the buffered rows as they are expected to
  // take in the file. The compact layout measures rows as the row buffer
  // holds them, several times their encoded size, until a flush shows the
  // ratio; SettleEstimate converts the buffered rows now so that it does (a
  // flush like any other, which ends pages early). The fixed layout's
  // estimate is always settled.
  virtual bool estimate_settled() const = 0;
  virtual Status SettleEstimate() = 0;

  // Flushes what is buffered and finishes the file.
  virtual Status Stop() = 0;
};

}  // namespace rowhaul::parquet
