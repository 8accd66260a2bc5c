#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "process/error.h"
#include "viewer/input/byte_source.h"

namespace viewer {

/// How a record's bytes are packed.
enum class Compression { kNone, kGzip, kZstd, kXz };

/// The most bytes `compressionOf` looks at.
inline constexpr size_t kMagicLength = 6;

/// The packing that a file's first bytes announce (gzip 1f 8b, zstd 28 b5 2f fd, xz fd 37 7a 58
/// 5a 00); kNone for anything else, a short start included.
Compression compressionOf(std::string_view firstBytes);

/// "gzip", "zstd" or "xz".
std::string_view compressionName(Compression kind);

/// The bytes of a compressed record as they were before packing, decoded as they are read, in
/// memory that does not grow with the input (a buffer of kChunk bytes and the decoder's window:
/// what the archive asks for, up to 128 MiB for zstd and 256 MiB for xz; more is corrupt data).
/// Concatenated archives (several gzip members, zstd frames or xz streams) are one record. Bytes
/// after damage are never given: a read that meets corrupt or truncated data gives every byte
/// decoded before it, then the error "corrupt|truncated KIND data after N of its bytes (M bytes
/// decoded)", which the caller prefixes with the input's name.
class DecompressingSource final : public ByteSource {
 public:
  static constexpr size_t kChunk = size_t{64} * 1024;

  /// Decodes what `packed` gives, after `already`: bytes of it read before (the magic looked at).
  DecompressingSource(ByteSource& packed, Compression kind, std::string already = {});
  ~DecompressingSource() override;
  DecompressingSource(const DecompressingSource&) = delete;
  DecompressingSource& operator=(const DecompressingSource&) = delete;

  process::Result<size_t> read(char* into, size_t size) override;

  /// The decoder of one packing, fed and drained in steps.
  class Codec;

 private:
  /// Reads more packed bytes into the buffer; false at the input's end.
  process::Result<bool> refill();
  process::Error damage(std::string_view what) const;

  ByteSource& packed_;
  Compression kind_;
  std::unique_ptr<Codec> codec_;
  std::unique_ptr<char[]> chunk_;
  size_t begin_ = 0;  // the packed bytes not yet decoded are chunk_[begin_, end_)
  size_t end_ = 0;
  bool packedEnded_ = false;
  bool finished_ = false;       // the input ended where an archive ended
  uint64_t consumed_ = 0;       // packed bytes decoded
  uint64_t produced_ = 0;       // bytes given
  std::optional<process::Error> failed_;
};

/// Bytes read ahead from a source (its magic, looked at), then the rest of it.
class PrefixedSource final : public ByteSource {
 public:
  PrefixedSource(ByteSource& rest, std::string first) : rest_(rest), first_(std::move(first)) {}
  process::Result<size_t> read(char* into, size_t size) override;

 private:
  ByteSource& rest_;
  std::string first_;
  size_t given_ = 0;
};

}  // namespace viewer
