// The opt-in options of a copy run: declared on the option set next to the
// tool's own five, and read into plain values once parsing succeeded. None
// of them changes anything while it is not given.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/flag_set.h"
#include "app/output/part_splitter.h"
#include "app/output/partition_sink.h"
#include "base/status.h"
#include "parquet/encoding/compression.h"
#include "parquet/writer/layout.h"

namespace rowhaul::app {

struct RunOptions {
  std::string password_file;  // empty: none
  parquet::Compression compression;
  parquet::Layout layout = parquet::Layout::kFixed;
  bool atomic = false;
  bool exact_types = false;  // native values, exactly typed columns
  bool progress = false;
  PartLimits parts;
  PartitionChoice partition;
  std::chrono::milliseconds timeout{0};  // zero: none
  uint64_t s3_part_size = uint64_t{16} << 20;  // the first parts of an s3:// upload
  int jobs = 1;
  std::string copy_file;  // the copy list's file, "-" for standard input; empty: --copy
  // --socket, --ssl-mode, --ssl-ca, --ssl-capath, --ssl-cert, --ssl-key,
  // --ssl-crl, --ssl-cipher and --tls-version, those given, by name.
  std::map<std::string, std::string> connection_settings;
  std::string defaults_file;        // the only option file; empty: none
  std::string defaults_extra_file;  // an option file after the usual ones
  // The sha256 logins without TLS: the server's RSA key from this file
  // (empty: none), or asked of the server over plain text when allowed.
  std::string server_public_key_path;
  bool get_server_public_key = false;
};

class RunFlags {
 public:
  // Declares the options on `flags`.
  explicit RunFlags(FlagSet& flags);

  // The values, or an error naming the option and the value it refused.
  // `copy_given`: whether --copy holds the copy list, which --copy-file
  // then must not.
  Result<RunOptions> Read(bool copy_given) const;

  // Whether --copy-file was given (an empty value is then refused).
  bool GivesCopyFile() const { return flags_->Given("copy-file"); }

 private:
  // Where the copy list, the password and the option files come from, and
  // the connection options.
  Status ReadSources(bool copy_given, RunOptions& options) const;
  // --partition-by and the options that bound it.
  Status ReadPartition(RunOptions& options) const;

  const FlagSet* flags_;
  const std::string* password_file_;
  const std::string* compression_;
  const std::string* compression_level_;
  const std::string* layout_;
  const bool* atomic_;
  const bool* exact_types_;
  const bool* progress_;
  const std::string* max_rows_per_file_;
  const std::string* max_file_size_;
  const std::string* timeout_;
  const std::string* s3_part_size_;
  const std::string* jobs_;
  const std::string* partition_by_;
  const bool* keep_partition_columns_;
  const std::string* max_open_files_;
  const std::string* max_partitions_;
  const std::string* copy_file_;
  std::vector<std::pair<std::string, const std::string*>> connection_flags_;
  const std::string* defaults_file_;
  const std::string* defaults_extra_file_;
  const std::string* server_public_key_path_;
  const bool* get_server_public_key_;
};

}  // namespace rowhaul::app
