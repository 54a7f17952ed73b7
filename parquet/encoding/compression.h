// Page compression: the codec a file's pages are compressed with, and the
// compressor that applies it. Snappy is the default; GZIP, ZSTD and LZ4_RAW
// come from zlib, libzstd and liblz4.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "parquet/file/types.h"

namespace rowhaul::parquet {

struct Compression {
  CompressionCodec codec = CompressionCodec::kSnappy;
  std::optional<int> level;  // none: the codec's own default
};

// "snappy", "gzip", "zstd", "lz4", "none"; for messages and options.
const char* CodecName(CompressionCodec codec);
std::optional<CompressionCodec> CodecFromName(std::string_view name);

// Whether `level` suits `codec`: GZIP takes 0 to 9, ZSTD its library's range;
// the other codecs take no level. The error names the accepted range.
Status CheckLevel(CompressionCodec codec, int level);

// Compresses page bodies with one codec. Keeps the codec's context between
// calls, so one compressor serves one thread.
class Compressor {
 public:
  explicit Compressor(Compression compression = {});
  ~Compressor();
  Compressor(Compressor&&) noexcept;
  Compressor& operator=(Compressor&&) noexcept;

  // Replaces `*output` with the compressed form of `input`.
  void Compress(std::string_view input, std::string* output);

 private:
  struct Contexts;
  // With contexts_ made.
  void CompressZstd(std::string_view input, std::string* output);
  void CompressGzip(std::string_view input, std::string* output);

  Compression compression_;
  std::unique_ptr<Contexts> contexts_;  // made on first use
};

}  // namespace rowhaul::parquet
