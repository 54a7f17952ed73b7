// The manifest of a split copy: a JSON file that says which parts make the
// dataset, what each holds and how to check it. Downstream jobs read it
// before the parts; a rerun with --resume reads it to skip parts already
// complete. It never holds the connection descriptor or the password.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/copy/split_ranges.h"
#include "base/status.h"
#include "parquet/file/file_schema.h"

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
};

// What makes two runs the same export: a rerun may only resume a manifest
// whose settings equal its own. Besides the query and the ranges, these are
// the settings that decide a part's bytes and where its files are cut.
struct ManifestSettings {
  std::string query;
  std::string target;
  std::string split_by;
  SplitKey low;
  SplitKey high;
  int splits = 0;
  int slice_index = 0;
  int slice_count = 1;
  std::string typing;  // "by_type_name" or "exact"
  std::string layout;  // "fixed" or "compact"
  std::string codec;   // "snappy", "zstd", ...
  std::optional<int> compression_level;
  uint64_t max_rows_per_file = 0;  // 0: no limit
  uint64_t max_file_size = 0;      // 0: no limit
  // As the server names the time zone of the session that read the
  // bounds and the rows; empty when the driver cannot say.
  std::string session_time_zone;
  bool consistent = false;
  bool operator==(const ManifestSettings&) const = default;
};

// The settings in which `kept` and `run` differ, by the option or the
// thing a user would change ("--exact-types", "the query"); empty: none.
std::vector<std::string> SettingsDifferences(const ManifestSettings& kept,
                                             const ManifestSettings& run);

struct Manifest {
  // Format 2 keeps the columns once, and the settings that decide the
  // files' bytes; format 1 kept neither.
  static constexpr int kVersion = 2;
  ManifestSettings settings;
  std::string started;  // UTC, ISO 8601
  std::string ended;    // empty while the run is not complete
  // The schema every part shares; empty until a first range completes.
  std::vector<ManifestColumn> columns;
  std::vector<ManifestRange> ranges;  // in range order
};

// The current time as the manifest writes it: "2026-12-16T17:04:05Z".
std::string ManifestTimeNow();

// Writes `manifest` to a temporary file beside `path` (registered with the
// temporary files a signal removes), then renames it over `path`, so that a
// reader sees the old manifest or the new one, whole. The file's mode is
// 0666 less the umask.
Status WriteManifest(const std::string& path, const Manifest& manifest);

// The name WriteManifest's temporary files start with: NAME cut so that
// the whole temporary name stays within the file name limit.
std::string ManifestTemporaryPrefix(const std::string& path);

// The largest manifest ReadManifest reads: about 250,000 parts.
inline constexpr size_t kManifestMaxBytes = size_t{64} << 20;

// Reads a manifest written by WriteManifest; nullopt when there is none.
// A pipe or device is waited for at most `wait` (zero: no bound). Errors
// read "manifest PATH: REASON", and never quote the file's content.
Result<std::optional<Manifest>> ReadManifest(const std::string& path,
                                             std::chrono::milliseconds wait = {});

}  // namespace rowhaul::app
