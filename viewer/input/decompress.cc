#include "viewer/input/decompress.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace viewer {

/// One step's outcome: how far the input and output went, and whether an archive ended there.
struct StepResult {
  size_t read = 0;
  size_t written = 0;
  bool archiveEnded = false;
  bool corrupt = false;
};

class DecompressingSource::Codec {
 public:
  virtual ~Codec() = default;
  /// Decodes from `in` into `out`, as much as either allows.
  virtual StepResult step(const char* in, size_t inSize, char* out, size_t outSize) = 0;
  /// Starts on a new archive that follows the one that ended.
  virtual bool restart() = 0;
  /// Whether the codec sits between archives (nothing half decoded).
  virtual bool betweenArchives() const = 0;
};

namespace {

class GzipCodec final : public DecompressingSource::Codec {
 public:
  GzipCodec() { ready_ = ::inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
  ~GzipCodec() override {
    if (ready_) ::inflateEnd(&z_);
  }
  StepResult step(const char* in, size_t inSize, char* out, size_t outSize) override {
    if (!ready_) return {0, 0, false, true};
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z_.avail_in = static_cast<uInt>(std::min<size_t>(inSize, UINT32_MAX));
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(std::min<size_t>(outSize, UINT32_MAX));
    const uInt inBefore = z_.avail_in;
    const uInt outBefore = z_.avail_out;
    const int rc = ::inflate(&z_, Z_NO_FLUSH);
    StepResult r{inBefore - z_.avail_in, outBefore - z_.avail_out, rc == Z_STREAM_END, false};
    between_ = rc == Z_STREAM_END;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) r.corrupt = true;
    return r;
  }
  bool restart() override {
    between_ = false;
    return ::inflateReset(&z_) == Z_OK;
  }
  bool betweenArchives() const override { return between_; }

 private:
  z_stream z_{};
  bool ready_ = false;
  bool between_ = false;
};

class ZstdCodec final : public DecompressingSource::Codec {
 public:
  ZstdCodec() : stream_(::ZSTD_createDStream()) {
    // A frame that asks for a window past 128 MiB is refused rather than given the memory.
    if (stream_ != nullptr) (void)::ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, 27);
  }
  ~ZstdCodec() override { ::ZSTD_freeDStream(stream_); }
  StepResult step(const char* in, size_t inSize, char* out, size_t outSize) override {
    if (stream_ == nullptr) return {0, 0, false, true};
    ZSTD_inBuffer input{in, inSize, 0};
    ZSTD_outBuffer output{out, outSize, 0};
    const size_t rc = ::ZSTD_decompressStream(stream_, &output, &input);
    if (::ZSTD_isError(rc) != 0) return {input.pos, output.pos, false, true};
    // 0: a frame is decoded and flushed whole; the next bytes, if any, start another.
    between_ = rc == 0;
    return {input.pos, output.pos, rc == 0, false};
  }
  bool restart() override { return true; }
  bool betweenArchives() const override { return between_; }

 private:
  ZSTD_DStream* stream_;
  bool between_ = false;
};

/// What an xz stream may ask for to be decoded: xz -9e needs some 65 MiB.
constexpr uint64_t kMostXzMemory = uint64_t{256} * 1024 * 1024;

class XzCodec final : public DecompressingSource::Codec {
 public:
  XzCodec() {
    // Concatenated streams are decoded as one; the end is told by LZMA_FINISH.
    ready_ = ::lzma_stream_decoder(&stream_, kMostXzMemory, LZMA_CONCATENATED) == LZMA_OK;
  }
  ~XzCodec() override { ::lzma_end(&stream_); }
  StepResult step(const char* in, size_t inSize, char* out, size_t outSize) override {
    if (!ready_) return {0, 0, false, true};
    stream_.next_in = reinterpret_cast<const uint8_t*>(in);
    stream_.avail_in = inSize;
    stream_.next_out = reinterpret_cast<uint8_t*>(out);
    stream_.avail_out = outSize;
    // No more input: the decoder is told so, and says whether the last stream was whole.
    const lzma_ret rc = ::lzma_code(&stream_, inSize == 0 ? LZMA_FINISH : LZMA_RUN);
    StepResult r{inSize - stream_.avail_in, outSize - stream_.avail_out, rc == LZMA_STREAM_END, false};
    between_ = rc == LZMA_STREAM_END;
    if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR) r.corrupt = true;
    return r;
  }
  bool restart() override { return true; }
  bool betweenArchives() const override { return between_; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ready_ = false;
  bool between_ = false;
};

std::unique_ptr<DecompressingSource::Codec> codecFor(Compression kind) {
  switch (kind) {
    case Compression::kGzip: return std::make_unique<GzipCodec>();
    case Compression::kZstd: return std::make_unique<ZstdCodec>();
    case Compression::kXz: return std::make_unique<XzCodec>();
    case Compression::kNone: break;
  }
  return nullptr;
}

}  // namespace

Compression compressionOf(std::string_view b) {
  auto starts = [&](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
  if (starts(std::string_view("\x1f\x8b", 2))) return Compression::kGzip;
  if (starts(std::string_view("\x28\xb5\x2f\xfd", 4))) return Compression::kZstd;
  if (starts(std::string_view("\xfd\x37\x7a\x58\x5a\x00", 6))) return Compression::kXz;
  return Compression::kNone;
}

std::string_view compressionName(Compression kind) {
  switch (kind) {
    case Compression::kGzip: return "gzip";
    case Compression::kZstd: return "zstd";
    case Compression::kXz: return "xz";
    case Compression::kNone: break;
  }
  return "plain";
}

DecompressingSource::DecompressingSource(ByteSource& packed, Compression kind, std::string already)
    : packed_(packed), kind_(kind), codec_(codecFor(kind)), chunk_(std::make_unique_for_overwrite<char[]>(kChunk)) {
  end_ = std::min(already.size(), kChunk);
  std::memcpy(chunk_.get(), already.data(), end_);
}

DecompressingSource::~DecompressingSource() = default;

process::Error DecompressingSource::damage(std::string_view what) const {
  return process::errorf("%s %s data after %s of its bytes (%s bytes decoded)",
                         {what, compressionName(kind_), std::to_string(consumed_), std::to_string(produced_)});
}

process::Result<bool> DecompressingSource::refill() {
  if (packedEnded_) return false;
  if (begin_ > 0) {
    std::memmove(chunk_.get(), chunk_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  process::Result<size_t> n = packed_.read(chunk_.get() + end_, kChunk - end_);
  if (!n.ok()) return n.error();
  if (n.value() == 0) {
    packedEnded_ = true;
    return false;
  }
  end_ += n.value();
  return true;
}

process::Result<size_t> DecompressingSource::read(char* into, size_t size) {
  if (failed_) return *failed_;
  if (finished_ || size == 0) return size_t{0};
  for (;;) {
    if (begin_ == end_ && !packedEnded_) {
      process::Result<bool> more = refill();
      if (!more.ok()) return more.error();
    }
    if (begin_ == end_ && packedEnded_) {
      // The input ended: whole when it ended between archives (an xz decoder is asked).
      if (kind_ == Compression::kXz && !codec_->betweenArchives()) {
        const StepResult r = codec_->step(chunk_.get(), 0, into, size);
        produced_ += r.written;
        if (r.written > 0) return r.written;
        if (r.corrupt) failed_ = damage("corrupt");
      }
      if (!codec_->betweenArchives() && !failed_) failed_ = damage("truncated");
      if (failed_) return *failed_;
      finished_ = true;
      return size_t{0};
    }
    if (codec_->betweenArchives() && !codec_->restart()) {
      failed_ = damage("corrupt");
      return *failed_;
    }
    const StepResult r = codec_->step(chunk_.get() + begin_, end_ - begin_, into, size);
    begin_ += r.read;
    consumed_ += r.read;
    produced_ += r.written;
    if (r.corrupt) {
      failed_ = damage("corrupt");
      // What was decoded before the damage is given first.
      if (r.written > 0) return r.written;
      return *failed_;
    }
    if (r.written > 0) return r.written;
    if (r.read == 0 && !r.archiveEnded && begin_ < end_) {
      // A decoder that takes nothing and gives nothing wants more input than the buffer holds.
      if (end_ - begin_ == kChunk || packedEnded_) {
        failed_ = damage(packedEnded_ ? "truncated" : "corrupt");
        return *failed_;
      }
      process::Result<bool> more = refill();
      if (!more.ok()) return more.error();
    }
  }
}

process::Result<size_t> PrefixedSource::read(char* into, size_t size) {
  if (given_ < first_.size()) {
    const size_t n = std::min(size, first_.size() - given_);
    std::memcpy(into, first_.data() + given_, n);
    given_ += n;
    return n;
  }
  return rest_.read(into, size);
}

}  // namespace viewer
