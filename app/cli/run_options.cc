#include "app/cli/run_options.h"

#include <sys/stat.h>
#include <unistd.h>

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

// The options that say how to reach the server, named as the mariadb
// client's; read by the connection plan.
constexpr const char* kConnectionFlagNames[] = {
    "socket",  "ssl-mode", "ssl-ca",     "ssl-capath",  "ssl-cert",
    "ssl-key", "ssl-crl",  "ssl-cipher", "tls-version",
};

// True when `path` is this process's standard input itself, however named
// (/dev/stdin, /proc/self/fd/0, or a FIFO that is also piped in).
bool IsStandardInput(const std::string& path) {
  struct stat named;
  struct stat input;
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
         named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

}  // namespace

RunFlags::RunFlags(FlagSet& flags)
    : flags_(&flags),
      password_file_(flags.String("password-file", "")),
      compression_(flags.String("compression", "snappy")),
      compression_level_(flags.String("compression-level", "")),
      atomic_(flags.Bool("atomic", false)),
      exact_types_(flags.Bool("exact-types", false)),
      progress_(flags.Bool("progress", false)),
      max_rows_per_file_(flags.String("max-rows-per-file", "")),
      max_file_size_(flags.String("max-file-size", "")),
      timeout_(flags.String("timeout", "")),
      jobs_(flags.String("jobs", "")),
      copy_file_(flags.String("copy-file", "")),
      defaults_file_(flags.String("defaults-file", "")),
      defaults_extra_file_(flags.String("defaults-extra-file", "")) {
  for (const char* name : kConnectionFlagNames) {
    connection_flags_.emplace_back(name, flags.String(name, ""));
  }
}

Result<RunOptions> RunFlags::Read(bool copy_given) const {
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
  ROWHAUL_RETURN_IF_ERROR(ReadSources(copy_given, options));
  return options;
}

Status RunFlags::ReadSources(bool copy_given, RunOptions& options) const {
  options.copy_file = *copy_file_;
  if (copy_given && !options.copy_file.empty()) {
    return InvalidOptionValue("copy-file", options.copy_file,
                              "--copy holds the copy statements already; give them in one "
                              "of the two");
  }
  // Standard input can be read only once: the copy list would take it all.
  if (options.copy_file == "-" && !options.password_file.empty() &&
      IsStandardInput(options.password_file)) {
    return InvalidOptionValue("password-file", options.password_file,
                              "--copy-file=- reads the copy list from standard input, so "
                              "the password cannot come from there too");
  }
  if (!defaults_file_->empty() && !defaults_extra_file_->empty()) {
    return InvalidOptionValue("defaults-extra-file", *defaults_extra_file_,
                              "--defaults-file names the only option file to read");
  }
  options.defaults_file = *defaults_file_;
  options.defaults_extra_file = *defaults_extra_file_;
  for (const auto& [name, value] : connection_flags_) {
    if (!value->empty()) options.connection_settings[name] = *value;
  }
  return Status::Ok();
}

}  // namespace rowhaul::app
