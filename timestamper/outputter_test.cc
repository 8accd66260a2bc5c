#include "timestamper/outputter.h"

#include <fcntl.h>
#include <unistd.h>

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
  PieceBatch batch(1 << 16);
  batch.addPiece("", "a", true);
  batch.addPiece("", "b!", true);  // torn on the stream: kept out of the file
  batch.addPiece("", "!c", true);  // fails at its first byte
  batch.addPiece("", "d", true);   // written after the failures, as if alone
  outputter.write(batch);
  EXPECT_EQ(stream.got, "a\nbd\n");
  EXPECT_EQ(file.got, "a\nd\n");
}

/// A pipe whose write end an FdWriter writes; both ends closed at the end of the scope.
struct TestPipe {
  TestPipe() {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  }
  ~TestPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  std::string drain() const {
    char buf[4096];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  int fds[2] = {-1, -1};
};

TEST(Outputter, GivingUpClosesAnOpenLineOnAFreeStreamAndWritesNothingMore) {
  TestPipe pipe;
  process::FdWriter stream(pipe.fds[1], "test pipe");
  RecordingWriter file;
  Outputter outputter(stream, &file);
  PieceBatch batch(1 << 16);
  batch.addPiece("S ", "a", true);
  batch.addPiece("S ", "long line's first fragment", false);
  outputter.write(batch);
  outputter.giveUp();
  outputter.write(batch);
  EXPECT_EQ(pipe.drain(), "S a\nS long line's first fragment\n");
  EXPECT_EQ(file.got, "S a\nS long line's first fragment");  // the file was the one stuck
}

TEST(Outputter, ProgressMovesWithEachWriteAndWithWhatThePipesReaderTakes) {
  TestPipe pipe;
  process::FdWriter stream(pipe.fds[1], "test pipe");
  Outputter outputter(stream);
  Outputter::Progress before = outputter.progress();
  PieceBatch batch(1 << 16);
  batch.addPiece("", "abc", true);
  outputter.write(batch);
  Outputter::Progress written = outputter.progress();
  EXPECT_NE(written, before);
  EXPECT_EQ(written.streamUnread, 4u);
  EXPECT_EQ(outputter.progress(), written);
  (void)pipe.drain();
  EXPECT_NE(outputter.progress(), written);
}

TEST(Outputter, TellsWhetherTwoDescriptorsAreOneDestination) {
  TestPipe pipe;
  int copy = ::dup(pipe.fds[1]);
  EXPECT_TRUE(sameDestination(pipe.fds[1], copy));
  TestPipe other;
  EXPECT_FALSE(sameDestination(other.fds[1], copy));
  EXPECT_FALSE(sameDestination(-1, copy));
  ::close(copy);
}

}  // namespace
}  // namespace timestamper
