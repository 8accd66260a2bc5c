#include "timestamper/outputter.h"

#include <string>

#include <gtest/gtest.h>

namespace timestamper {
namespace {

/// Takes bytes up to a "!" and fails there, as a stream that breaks mid-piece would.
class BreakingWriter final : public process::Writer {
 public:
  process::WriteResult write(std::string_view data) override {
    size_t bang = data.find('!');
    size_t taken = bang == std::string_view::npos ? data.size() : bang;
    got += data.substr(0, taken);
    if (taken == data.size()) return {taken, std::nullopt};
    return {taken, process::Error{"write: no space left on device", std::nullopt}};
  }
  std::string got;
};

class RecordingWriter final : public process::Writer {
 public:
  process::WriteResult write(std::string_view data) override {
    got += data;
    return {data.size(), std::nullopt};
  }
  std::string got;
};

TEST(Outputter, AFileGetsOnlyThePiecesItsStreamTookWhole) {
  BreakingWriter stream;
  RecordingWriter file;
  Outputter outputter(stream, &file);
  PieceBatch batch(1 << 16, [](PieceBatch&) {});
  batch.addPiece("", "a", true);
  batch.addPiece("", "b!", true);  // torn on the stream: kept out of the file
  batch.addPiece("", "!c", true);  // fails at its first byte
  batch.addPiece("", "d", true);   // written after the failures, as if alone
  outputter.write(batch);
  EXPECT_EQ(stream.got, "a\nbd\n");
  EXPECT_EQ(file.got, "a\nd\n");
}

}  // namespace
}  // namespace timestamper
