/*
 * Compresses one page at a time with the codec set at construction, and maps codecs to names and
 * permitted levels. Compress handles the uncompressed, Snappy and LZ4 cases by itself; ZSTD and
 * GZIP go through library contexts that are created on first use and kept for later pages. Each
 * compressing path sizes the output for the worst case, compresses into it and trims it to the
 * real length. Library failures are thrown, while a bad level is returned as a Status.
 */
#include "parquet/encoding/compression.h"

#include <lz4.h>
#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <stdexcept>

namespace rowhaul::parquet {
namespace {

constexpr int kGzipDefaultLevel = 6;
// zlib's largest window, plus 16 for a gzip header and trailer instead of
// the zlib wrapper: GZIP pages are whole gzip members.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

const char* CodecName(CompressionCodec codec) {
  switch (codec) {
    case CompressionCodec::kUncompressed: return "none";
    case CompressionCodec::kSnappy: return "snappy";
    case CompressionCodec::kGzip: return "gzip";
    case CompressionCodec::kZstd: return "zstd";
    case CompressionCodec::kLz4Raw: return "lz4";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

std::optional<CompressionCodec> CodecFromName(std::string_view name) {
  // Names must match exactly, including case. A codec left out of this list could not be found by
  // name.
  for (CompressionCodec codec :
       {CompressionCodec::kSnappy, CompressionCodec::kZstd, CompressionCodec::kGzip,
        CompressionCodec::kLz4Raw, CompressionCodec::kUncompressed}) {
    if (name == CodecName(codec)) return codec;
  }
  return std::nullopt;
}

Status CheckLevel(CompressionCodec codec, int level) {
  int lowest = 0;
  int highest = 0;
  switch (codec) {
    case CompressionCodec::kGzip:
      lowest = 0;
      highest = 9;
      break;
    case CompressionCodec::kZstd:
      // The bounds come from the linked library, and the lowest is negative, so levels below zero
      // pass for ZSTD.
      lowest = ZSTD_minCLevel();
      highest = ZSTD_maxCLevel();
      break;
    default:
      return Status::Error(std::string("codec ") + CodecName(codec) + " takes no level");
  }
  if (level < lowest || level > highest) {
    return Status::Error(std::string("codec ") + CodecName(codec) + " takes levels " +
                         std::to_string(lowest) + " to " + std::to_string(highest));
  }
  return Status::Ok();
}

// Held through a pointer, so moving a Compressor leaves the z_stream where it is. zlib's internal
// state points back to the stream and would reject a moved one.
struct Compressor::Contexts {
  ZSTD_CCtx* zstd = nullptr;
  z_stream gzip{};
  // Set once deflateInit2 has succeeded; only then may the stream be reset or ended.
  bool gzip_ready = false;

  ~Contexts() {
    if (zstd != nullptr) ZSTD_freeCCtx(zstd);
    if (gzip_ready) deflateEnd(&gzip);
  }
};

Compressor::Compressor(Compression compression) : compression_(compression) {}
// Defaulted here, where Contexts is a complete type and can be destroyed.
Compressor::~Compressor() = default;
Compressor::Compressor(Compressor&&) noexcept = default;
Compressor& Compressor::operator=(Compressor&&) noexcept = default;

void Compressor::Compress(std::string_view input, std::string* output) {
  switch (compression_.codec) {
    case CompressionCodec::kUncompressed:
      output->assign(input);
      return;
    case CompressionCodec::kSnappy: {
      // RawCompress does not check for room, so the buffer must have the maximum length
      // beforehand.
      output->resize(snappy::MaxCompressedLength(input.size()));
      size_t length = 0;
      snappy::RawCompress(input.data(), input.size(), output->data(), &length);
      output->resize(length);
      return;
    }
    case CompressionCodec::kLz4Raw: {
      // The result is a bare LZ4 block without a frame. It does not record its uncompressed size,
      // which a reader must get elsewhere.
      const int bound = LZ4_compressBound(static_cast<int>(input.size()));
      output->resize(static_cast<size_t>(bound));
      const int length = LZ4_compress_default(input.data(), output->data(),
                                              static_cast<int>(input.size()), bound);
      if (length <= 0) throw std::runtime_error("LZ4 compression failed");
      output->resize(static_cast<size_t>(length));
      return;
    }
    default:
      break;
  }
  if (!contexts_) contexts_ = std::make_unique<Contexts>();
  if (compression_.codec == CompressionCodec::kZstd) {
    CompressZstd(input, output);
  } else {
    CompressGzip(input, output);
  }
}

void Compressor::CompressZstd(std::string_view input, std::string* output) {
  if (contexts_->zstd == nullptr) contexts_->zstd = ZSTD_createCCtx();
  output->resize(ZSTD_compressBound(input.size()));
  // The level is passed on every call, since this function does not keep it in the context.
  const size_t length = ZSTD_compressCCtx(
      contexts_->zstd, output->data(), output->size(), input.data(), input.size(),
      compression_.level.value_or(ZSTD_CLEVEL_DEFAULT));
  if (ZSTD_isError(length)) {
    throw std::runtime_error(std::string("ZSTD compression failed: ") +
                             ZSTD_getErrorName(length));
  }
  output->resize(length);
}

// One deflate stream, reset between pages.
void Compressor::CompressGzip(std::string_view input, std::string* output) {
  z_stream& stream = contexts_->gzip;
  if (!contexts_->gzip_ready) {
    if (deflateInit2(&stream, compression_.level.value_or(kGzipDefaultLevel), Z_DEFLATED,
                     kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("GZIP compression could not start");
    }
    contexts_->gzip_ready = true;
  } else {
    // Keeps the level, window and allocated memory, and starts a new gzip member.
    deflateReset(&stream);
  }
  // Must follow the initialization, as the bound depends on the stream's settings and wrapper.
  output->resize(deflateBound(&stream, static_cast<uLong>(input.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output->data());
  stream.avail_out = static_cast<uInt>(output->size());
  // One call is enough to finish, because the output has room for the bound.
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
    throw std::runtime_error("GZIP compression failed");
  }
  // avail_out is the unused tail: a buffer of 1000 bytes with 300 left holds 700.
  output->resize(output->size() - stream.avail_out);
}

}  // namespace rowhaul::parquet
