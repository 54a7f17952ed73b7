/*
 * Declares the opt-in options on the shared option set and, after parsing, turns their text into
 * one checked set of run settings. Construction keeps pointers to the values inside the option
 * set, parsing fills those values in place, and reading then converts them, stopping at the first
 * one refused. The order of reading matters: empty values are refused first, the layout is known
 * before the compression default is chosen, and the checks for options that exclude each other
 * come after the values they compare.
 */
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
// Each open file holds a writer's buffers; past this, memory is no longer
// bounded in any useful sense.
constexpr int64_t kMaxOpenFiles = 4096;

Result<parquet::Layout> ReadLayout(const std::string& text) {
  if (text == "fixed") return parquet::Layout::kFixed;
  if (text == "compact") return parquet::Layout::kCompact;
  return InvalidOptionValue("layout", text, "want fixed or compact");
}

// Snappy unless --compression names a codec; the compact layout's default
// is ZSTD at level 3.
Result<parquet::Compression> ReadCompression(bool codec_given, const std::string& codec_text,
                                             bool level_given, const std::string& level_text,
                                             parquet::Layout layout) {
  parquet::Compression compression;
  // The codec text cannot show whether a codec was asked for, as it holds "snappy" by default;
  // hence the separate flag. Naming snappy explicitly therefore keeps it even in the compact
  // layout.
  if (!codec_given && layout == parquet::Layout::kCompact) {
    compression = {parquet::CompressionCodec::kZstd, 3};
  } else {
    const std::optional<parquet::CompressionCodec> codec = parquet::CodecFromName(codec_text);
    if (!codec) {
      return InvalidOptionValue("compression", codec_text,
                                "want snappy, zstd, gzip, lz4 or none");
    }
    compression.codec = *codec;
  }
  // Applied after the codec is settled, so a level alone under the compact layout replaces ZSTD's
  // 3 and keeps the codec.
  if (level_given) {
    // This wide range only keeps the cast to int safe. Which levels the chosen codec takes is
    // decided by CheckLevel, whose message becomes the wanted part of the error.
    Result<int64_t> level = ParseCount("compression-level", level_text, -1000000, 1000000);
    if (!level.ok()) return level.status();
    const Status fits = parquet::CheckLevel(compression.codec, static_cast<int>(*level));
    if (!fits.ok()) return InvalidOptionValue("compression-level", level_text, fits.message());
    compression.level = static_cast<int>(*level);
  }
  return compression;
}

// What the S3 API allows a part: 5 MiB at least, 5 GiB at most.
constexpr uint64_t kMinS3PartSize = uint64_t{5} << 20;
// The shift needs a 64-bit operand: 5 GiB is 5368709120, more than a 32-bit int can hold.
constexpr uint64_t kMaxS3PartSize = uint64_t{5} << 30;
constexpr char kPartSizeWanted[] = "want a part size from 5MiB to 5GiB";

Result<uint64_t> ReadS3PartSize(const std::string& text) {
  Result<uint64_t> bytes = ParseByteSize("s3-part-size", text);
  if (!bytes.ok()) return bytes.status();
  // Both bounds are allowed. The unit matters at the lower one: 5MiB is 5242880 bytes and passes,
  // while 5MB is 5000000 and is refused.
  if (*bytes < kMinS3PartSize || *bytes > kMaxS3PartSize) {
    return InvalidOptionValue("s3-part-size", text, kPartSizeWanted);
  }
  return *bytes;
}

// The options that say how to reach the server, named as the mariadb
// client's; read by the connection plan.
constexpr const char* kConnectionFlagNames[] = {
    "socket",  "ssl-mode", "ssl-ca",     "ssl-capath",  "ssl-cert",
    "ssl-key", "ssl-crl",  "ssl-cipher", "tls-version",
};

// The options whose empty value would otherwise read as absent, with what
// they want: an unset shell variable in `--ssl-ca="$CA"` must not switch
// TLS off, nor one in `--defaults-file="$F"` read other settings.
constexpr std::pair<const char*, const char*> kNonEmptyOptions[] = {
    {"password-file", "want the path of the file that holds the password"},
    {"copy-file", "want the path of the copy list's file, or - for standard input"},
    {"defaults-file", "want the path of an option file"},
    {"defaults-extra-file", "want the path of an option file"},
    {"socket", "want the path of the server's Unix socket"},
    {"ssl-mode", "want DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY"},
    {"ssl-ca", "want the file of the authorities that sign the server's certificate"},
    {"ssl-capath",
     "want the directory of the authorities that sign the server's certificate"},
    {"ssl-cert", "want the file of the client certificate"},
    {"ssl-key", "want the file of the client certificate's private key"},
    {"ssl-crl", "want the file of revoked certificates"},
    {"ssl-cipher", "want a cipher list"},
    {"tls-version", "want TLSv1.2, TLSv1.3 or both, separated by a comma"},
    {"server-public-key-path", "want the file of the server's RSA public key"},
    {"s3-part-size", kPartSizeWanted},
};

// True when `path` is this process's standard input itself, however named
// (/dev/stdin, /proc/self/fd/0, or a FIFO that is also piped in).
bool IsStandardInput(const std::string& path) {
  struct stat named;
  struct stat input;
  // Device and inode number together identify a file, and stat follows symbolic links, so
  // different names for one file compare equal. If either call fails the answer is false, and the
  // path is treated as a file of its own.
  return ::stat(path.c_str(), &named) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
         named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}

}  // namespace

// The members point into the option set, so it must outlive this object. Its flags are allocated
// one by one, which keeps these pointers valid while more are declared. Declaring one of these
// names a second time would destroy the first flag and leave its pointer dangling.
RunFlags::RunFlags(FlagSet& flags)
    : flags_(&flags),
      password_file_(flags.String("password-file", "")),
      compression_(flags.String("compression", "snappy")),
      compression_level_(flags.String("compression-level", "")),
      layout_(flags.String("layout", "fixed")),
      atomic_(flags.Bool("atomic", false)),
      exact_types_(flags.Bool("exact-types", false)),
      progress_(flags.Bool("progress", false)),
      max_rows_per_file_(flags.String("max-rows-per-file", "")),
      max_file_size_(flags.String("max-file-size", "")),
      timeout_(flags.String("timeout", "")),
      s3_part_size_(flags.String("s3-part-size", "")),
      jobs_(flags.String("jobs", "")),
      partition_by_(flags.String("partition-by", "")),
      keep_partition_columns_(flags.Bool("keep-partition-columns", false)),
      max_open_files_(flags.String("max-open-files", "")),
      max_partitions_(flags.String("max-partitions", "")),
      copy_file_(flags.String("copy-file", "")),
      defaults_file_(flags.String("defaults-file", "")),
      defaults_extra_file_(flags.String("defaults-extra-file", "")),
      server_public_key_path_(flags.String("server-public-key-path", "")),
      get_server_public_key_(flags.Bool("get-server-public-key", false)) {
  for (const char* name : kConnectionFlagNames) {
    connection_flags_.emplace_back(name, flags.String(name, ""));
  }
}

Result<RunOptions> RunFlags::Read(bool copy_given) const {
  RunOptions options;
  // An option given with an empty value is refused like any other bad
  // value, not taken as absent.
  for (const auto& [name, wanted] : kNonEmptyOptions) {
    // Given tells an option written with an empty value from one left out, as both have empty
    // text.
    if (flags_->Given(name) && flags_->Text(name).empty()) {
      return InvalidOptionValue(name, "", wanted);
    }
  }
  options.password_file = *password_file_;
  // Read before the compression, whose default depends on it.
  Result<parquet::Layout> layout = ReadLayout(*layout_);
  if (!layout.ok()) return layout.status();
  options.layout = *layout;
  Result<parquet::Compression> compression =
      ReadCompression(flags_->Given("compression"), *compression_,
                      flags_->Given("compression-level"), *compression_level_, options.layout);
  if (!compression.ok()) return compression.status();
  options.compression = *compression;
  options.atomic = *atomic_;
  options.exact_types = *exact_types_;
  options.progress = *progress_;
  // The test is Given, not whether there is text: an empty value then reaches ParseCount, which
  // finds no digits and refuses it. The other numeric options below work alike, and one left out
  // keeps its default from RunOptions.
  if (flags_->Given("max-rows-per-file")) {
    Result<int64_t> rows = ParseCount("max-rows-per-file", *max_rows_per_file_, 1,
                                      std::numeric_limits<int64_t>::max());
    if (!rows.ok()) return rows.status();
    // The lower bound of 1 means the cast to unsigned cannot change the value.
    options.parts.max_rows = static_cast<uint64_t>(*rows);
  }
  if (flags_->Given("max-file-size")) {
    Result<uint64_t> bytes = ParseByteSize("max-file-size", *max_file_size_);
    if (!bytes.ok()) return bytes.status();
    options.parts.max_bytes = *bytes;
  }
  // Left out, the timeout stays zero, which means none. ParseDuration refuses a total of zero, so
  // "0s" is an error and not a way to ask for no limit.
  if (flags_->Given("timeout")) {
    Result<std::chrono::milliseconds> timeout = ParseDuration("timeout", *timeout_);
    if (!timeout.ok()) return timeout.status();
    options.timeout = *timeout;
  }
  if (flags_->Given("s3-part-size")) {
    Result<uint64_t> part_size = ReadS3PartSize(*s3_part_size_);
    if (!part_size.ok()) return part_size.status();
    options.s3_part_size = *part_size;
  }
  if (flags_->Given("jobs")) {
    Result<int64_t> jobs = ParseCount("jobs", *jobs_, 1, kMaxJobs);
    if (!jobs.ok()) return jobs.status();
    options.jobs = static_cast<int>(*jobs);
  }
  // Must come after the atomic flag and the part limits are stored, because it reads both from
  // `options` to refuse combinations with partitioning.
  ROWHAUL_RETURN_IF_ERROR(ReadPartition(options));
  ROWHAUL_RETURN_IF_ERROR(ReadSources(copy_given, options));
  return options;
}

// Column names are taken as written, comma-separated; whether the result
// has them is known only once its query ran.
Status RunFlags::ReadPartition(RunOptions& options) const {
  PartitionChoice& partition = options.partition;
  if (flags_->Given("partition-by")) {
    const std::string& text = *partition_by_;
    size_t start = 0;
    while (true) {
      const size_t comma = text.find(',', start);
      // For "a,b" the first turn takes "a" and moves the start to 2. The second finds no comma,
      // and the huge length that results is cut at the end of the text, giving "b". An empty
      // option, "a,,b" and a trailing comma each yield an empty name, which is refused.
      const std::string name = text.substr(start, comma - start);
      if (name.empty()) {
        return InvalidOptionValue("partition-by", text,
                                  "want result column names, separated by commas");
      }
      partition.columns.push_back(name);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  partition.keep_columns = *keep_partition_columns_;
  if (flags_->Given("max-open-files")) {
    Result<int64_t> files = ParseCount("max-open-files", *max_open_files_, 1, kMaxOpenFiles);
    if (!files.ok()) return files.status();
    partition.max_open_files = static_cast<size_t>(*files);
  }
  if (flags_->Given("max-partitions")) {
    Result<int64_t> folders = ParseCount("max-partitions", *max_partitions_, 1,
                                         std::numeric_limits<int64_t>::max());
    if (!folders.ok()) return folders.status();
    partition.max_partitions = static_cast<size_t>(*folders);
  }
  // The limits above are parsed before this return, so a malformed --max-open-files or
  // --max-partitions is an error even in a run that does not partition.
  if (!partition.partitions()) return Status::Ok();
  if (options.atomic) {
    return InvalidOptionValue("partition-by", *partition_by_,
                              "a partitioned copy does not take --atomic yet");
  }
  if (options.parts.splits()) {
    return InvalidOptionValue("partition-by", *partition_by_,
                              "a partitioned copy does not take --max-rows-per-file or "
                              "--max-file-size yet");
  }
  return Status::Ok();
}

Status RunFlags::ReadSources(bool copy_given, RunOptions& options) const {
  options.copy_file = *copy_file_;
  // Read has already refused an empty --copy-file, so empty text here can only mean that the
  // option was left out.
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
  // The two are refused together, so at most one of the paths stored below is set.
  if (!defaults_file_->empty() && !defaults_extra_file_->empty()) {
    return InvalidOptionValue("defaults-extra-file", *defaults_extra_file_,
                              "--defaults-file names the only option file to read");
  }
  options.defaults_file = *defaults_file_;
  options.defaults_extra_file = *defaults_extra_file_;
  options.server_public_key_path = *server_public_key_path_;
  options.get_server_public_key = *get_server_public_key_;
  // Skipping empty values drops only options left out, because each connection option is also
  // listed in kNonEmptyOptions and was refused there if given empty. A name added to
  // kConnectionFlagNames needs an entry in that table too, or its empty value would be silently
  // ignored.
  for (const auto& [name, value] : connection_flags_) {
    if (!value->empty()) options.connection_settings[name] = *value;
  }
  return Status::Ok();
}

}  // namespace rowhaul::app
