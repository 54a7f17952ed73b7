#include "app/cli/run_options.h"

#include <limits>

#include "app/cli/option_values.h"

namespace rowhaul::app {
namespace {

// Each copy runs its own writer with four worker tasks and its own
// connection; far more than this only crowds the machine and the server.
constexpr int64_t kMaxJobs = 64;

Result<parquet::Compression> ReadCompression(const std::string& codec_text, bool level_given,
                                             const std::string& level_text) {
  parquet::Compression compression;
  const std::optional<parquet::CompressionCodec> codec = parquet::CodecFromName(codec_text);
  if (!codec) {
    return InvalidOptionValue("compression", codec_text, "want snappy, zstd, gzip, lz4 or none");
  }
  compression.codec = *codec;
  if (level_given) {
    Result<int64_t> level = ParseCount("compression-level", level_text, -1000000, 1000000);
    if (!level.ok()) return level.status();
    const Status fits = parquet::CheckLevel(compression.codec, static_cast<int>(*level));
    if (!fits.ok()) return InvalidOptionValue("compression-level", level_text, fits.message());
    compression.level = static_cast<int>(*level);
  }
  return compression;
}

}  // namespace

RunFlags::RunFlags(FlagSet& flags)
    : flags_(&flags),
      password_file_(flags.String("password-file", "", "")),
      compression_(flags.String("compression", "snappy", "")),
      compression_level_(flags.String("compression-level", "", "")),
      atomic_(flags.Bool("atomic", false, "")),
      exact_types_(flags.Bool("exact-types", false, "")),
      progress_(flags.Bool("progress", false, "")),
      max_rows_per_file_(flags.String("max-rows-per-file", "", "")),
      max_file_size_(flags.String("max-file-size", "", "")),
      timeout_(flags.String("timeout", "", "")),
      jobs_(flags.String("jobs", "", "")) {}

Result<RunOptions> RunFlags::Read() const {
  RunOptions options;
  options.password_file = *password_file_;
  // An option given with an empty value is refused like any other bad
  // value, not taken as absent.
  Result<parquet::Compression> compression =
      ReadCompression(*compression_, flags_->Given("compression-level"), *compression_level_);
  if (!compression.ok()) return compression.status();
  options.compression = *compression;
  options.atomic = *atomic_;
  options.exact_types = *exact_types_;
  options.progress = *progress_;
  if (flags_->Given("max-rows-per-file")) {
    Result<int64_t> rows = ParseCount("max-rows-per-file", *max_rows_per_file_, 1,
                                      std::numeric_limits<int64_t>::max());
    if (!rows.ok()) return rows.status();
    options.parts.max_rows = static_cast<uint64_t>(*rows);
  }
  if (flags_->Given("max-file-size")) {
    Result<uint64_t> bytes = ParseByteSize("max-file-size", *max_file_size_);
    if (!bytes.ok()) return bytes.status();
    options.parts.max_bytes = *bytes;
  }
  if (flags_->Given("timeout")) {
    Result<std::chrono::milliseconds> timeout = ParseDuration("timeout", *timeout_);
    if (!timeout.ok()) return timeout.status();
    options.timeout = *timeout;
  }
  if (flags_->Given("jobs")) {
    Result<int64_t> jobs = ParseCount("jobs", *jobs_, 1, kMaxJobs);
    if (!jobs.ok()) return jobs.status();
    options.jobs = static_cast<int>(*jobs);
  }
  return options;
}

}  // namespace rowhaul::app
