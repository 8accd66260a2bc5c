/*
 * Tests the decoding of compressed records: which packing a file's first bytes announce, that
 * concatenated gzip members read as one record, and that truncated or corrupt data first yields
 * the bytes decoded before it, then an error giving the packed bytes consumed and the bytes
 * decoded. A memory source feeds packed bytes a few at a time, as a pipe may, so the decoder must
 * refill across the edges of its reads. A helper drains a source into its text and the error that
 * ended it.
 */
#include "viewer/input/decompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

namespace viewer {
namespace {

/// Bytes from memory, a few at a time, as a pipe may give them.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, size_t step = 7) : bytes_(std::move(bytes)), step_(step) {}
  process::Result<size_t> read(char* into, size_t size) override {
    // The least of the request, the step and the bytes left; past the last byte this is 0, which a
    // ByteSource reader takes as the end.
    const size_t n = std::min({size, step_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, into);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t step_;
  size_t at_ = 0;
};

std::string gzipped(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound sizes the output for the whole text, so one deflate call with Z_FINISH ends the
  // stream; the string is then cut to total_out.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

/// Everything the source gives, and the error that ended it, if any.
std::pair<std::string, std::string> drain(ByteSource& source) {
  std::string out;
  char chunk[333];
  for (;;) {
    process::Result<size_t> n = source.read(chunk, sizeof chunk);
    if (!n.ok()) return {out, n.error().text};
    // An empty error text means the source ended without failing.
    if (n.value() == 0) return {out, ""};
    out.append(chunk, n.value());
  }
}

TEST(Decompress, MagicBytesTellTheFormat) {
  EXPECT_EQ(compressionOf(std::string("\x1f\x8b\x08", 3)), Compression::kGzip);
  EXPECT_EQ(compressionOf(std::string("\x28\xb5\x2f\xfd\x00", 5)), Compression::kZstd);
  EXPECT_EQ(compressionOf(std::string("\xfd\x37\x7a\x58\x5a\x00", 6)), Compression::kXz);
  // Only three of xz's six magic bytes: too short a match, so kNone.
  EXPECT_EQ(compressionOf(std::string("\xfd\x37\x7a", 3)), Compression::kNone);
  EXPECT_EQ(compressionOf("2026/12/17"), Compression::kNone);
  EXPECT_EQ(compressionOf(""), Compression::kNone);
}

TEST(Decompress, ConcatenatedMembersAreOneRecord) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string packed = gzipped(text.substr(0, 1000)) + gzipped(text.substr(1000));
  // The first two bytes, gzip's magic, are passed as `already`, as a caller that looked at the
  // magic would, and the source gives the rest.
  MemorySource source(packed.substr(2));
  DecompressingSource unpacked(source, Compression::kGzip, packed.substr(0, 2));
  EXPECT_EQ(drain(unpacked), std::make_pair(text, std::string()));
}

TEST(Decompress, DamageComesAfterTheBytesBeforeIt) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "line " + std::to_string(i * 7919) + "\n";
  const std::string packed = gzipped(text);
  {
    // Half the packed bytes in 4096-byte reads: the member never ends, so the input's end gives
    // "truncated" after all of them, and the decoded count equals what was drained.
    MemorySource source(packed.substr(0, packed.size() / 2), 4096);
    DecompressingSource unpacked(source, Compression::kGzip);
    auto [out, error] = drain(unpacked);
    EXPECT_FALSE(out.empty());
    EXPECT_TRUE(text.starts_with(out));
    EXPECT_EQ(error, "truncated gzip data after " + std::to_string(packed.size() / 2) + " of its bytes (" +
                         std::to_string(out.size()) + " bytes decoded)");
  }
  std::string corrupt = packed;
  // Flipping bits in 64 bytes at the middle damages the deflate data past the first quarter of the
  // text.
  for (size_t i = packed.size() / 2; i < packed.size() / 2 + 64; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  MemorySource source(corrupt, 4096);
  DecompressingSource unpacked(source, Compression::kGzip);
  auto [out, error] = drain(unpacked);
  // Deflate has no check within a member: bytes decoded from the damage on, before it is found,
  // may be wrong. Those before it are right.
  EXPECT_EQ(out.substr(0, text.size() / 4), text.substr(0, text.size() / 4));
  EXPECT_TRUE(error.starts_with("corrupt gzip data after ")) << error;
}

}  // namespace
}  // namespace viewer
