// The manifest of a split copy: a JSON file that says which parts make the
// dataset, what each holds and how to check it. Downstream jobs read it
// before the parts; a rerun with --resume reads it to skip parts already
// complete. It never holds the connection descriptor or the password.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/copy/split_ranges.h"
#include "base/status.h"
#include "parquet/file_schema.h"

namespace rowhaul::app {

struct ManifestColumn {
  std::string name;
  std::string physical_type;  // "INT64", "BYTE_ARRAY", ...
  std::string logical_type;   // "STRING", "DECIMAL(12,2)", ...; empty: none
  bool operator==(const ManifestColumn&) const = default;
};

std::vector<ManifestColumn> ManifestColumns(const parquet::FileSchema& schema);

struct ManifestFile {
  std::string path;
  uint64_t rows = 0;
  uint64_t bytes = 0;
  std::string sha256;  // lowercase hex
};

// A range whose files are all complete.
struct ManifestRange {
  SplitRange range;
  std::vector<ManifestFile> files;
  std::vector<ManifestColumn> columns;
};

// What makes two runs the same export: a rerun may only resume a manifest
// whose settings equal its own.
struct ManifestSettings {
  std::string query;
  std::string target;
  std::string split_by;
  SplitKey low;
  SplitKey high;
  int splits = 0;
  int slice_index = 0;
  int slice_count = 1;
  bool operator==(const ManifestSettings&) const = default;
};

struct Manifest {
  static constexpr int kVersion = 1;
  ManifestSettings settings;
  std::string started;  // UTC, ISO 8601
  std::string ended;    // empty while the run is not complete
  std::vector<ManifestRange> ranges;  // in range order
};

// The current time as the manifest writes it: "2026-12-16T17:04:05Z".
std::string ManifestTimeNow();

// Writes `manifest` to a temporary file beside `path`, then renames it over
// `path`, so that a reader sees the old manifest or the new one, whole.
Status WriteManifest(const std::string& path, const Manifest& manifest);

// Reads a manifest written by WriteManifest; nullopt when there is none.
// Errors read "manifest PATH: REASON".
Result<std::optional<Manifest>> ReadManifest(const std::string& path);

}  // namespace rowhaul::app
