#include "viewer/input/tail.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace viewer {
namespace {

constexpr size_t kBlock = size_t{64} * 1024;  // how much the backward readers read at once

/// A file with the given bytes in a fresh folder under the test's temp dir, open for reading;
/// both gone at the end.
class FileOf {
 public:
  explicit FileOf(const std::string& bytes) {
    std::string folder = ::testing::TempDir() + "tail-test.XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << folder << ": " << std::strerror(errno);
      return;
    }
    folder_ = folder;
    const std::string path = folder_ + "/record";
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 || ::write(out, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "writing " << path << ": " << std::strerror(errno);
    }
    if (out >= 0) ::close(out);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
  }
  ~FileOf() {
    if (fd_ >= 0) ::close(fd_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  FileOf(const FileOf&) = delete;
  FileOf& operator=(const FileOf&) = delete;

  int fd() const { return fd_; }

 private:
  std::string folder_;
  int fd_ = -1;
};

/// What is shown for a file's bytes in a failure: short ones as they are.
std::string shown(const std::string& bytes) {
  if (bytes.size() <= 40) return "\"" + bytes + "\"";
  return std::to_string(bytes.size()) + " bytes";
}

/// `count` lines of ten bytes each: nine digits, the line's number from 0, and LF.
std::string numberedLines(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    bytes += std::string(9 - number.size(), '0') + number + "\n";
  }
  return bytes;
}

TEST(Tail, LastLinesStartIsWhereTheLastLinesBegin) {
  struct Case {
    std::string bytes;
    uint64_t lines;
    uint64_t start;
  };
  const Case cases[] = {
      {"a\nbb\nccc\n", 1, 5},
      {"a\nbb\nccc\n", 2, 2},
      {"a\nbb\nccc\n", 3, 0},
      {"a\nbb\nccc\n", 4, 0},   // more lines than the file has: all of it
      {"a\nbb\nccc\n", 0, 9},   // none: after the last LF, which is the end
      // A last line without LF is a line.
      {"a\nbb\nccc", 1, 5},
      {"a\nbb\nccc", 2, 2},
      {"a\nbb\nccc", 3, 0},
      {"a\nbb\nccc", 0, 5},    // none: right after the last LF, before the unended line
      {"only", 1, 0},
      {"only", 0, 0},
      {"only\n", 0, 5},
      {"", 0, 0},
      {"", 3, 0},
      // Empty lines are lines.
      {"\n\n\n", 1, 2},
      {"\n\n\n", 2, 1},
      {"\n\n\n", 3, 0},
      {"\n\n\n", 0, 3},
      {"a\n\n", 1, 2},
  };
  for (const Case& c : cases) {
    FileOf file(c.bytes);
    process::Result<uint64_t> start = lastLinesStart(file.fd(), c.bytes.size(), c.lines);
    ASSERT_TRUE(start.ok()) << start.error().text;
    EXPECT_EQ(start.value(), c.start) << "the last " << c.lines << " lines of " << shown(c.bytes);
  }
}

TEST(Tail, LastLinesStartReadsOnlyTheSizeItIsGiven) {
  // A file that has grown since its size was taken: the lines are those up to the size.
  FileOf file("a\nbb\nccc\ndddd\n");
  struct Case {
    uint64_t size;
    uint64_t lines;
    uint64_t start;
  };
  const Case cases[] = {{9, 1, 5}, {9, 0, 9}, {7, 1, 5}, {7, 0, 5}, {0, 2, 0}};
  for (const Case& c : cases) {
    process::Result<uint64_t> start = lastLinesStart(file.fd(), c.size, c.lines);
    ASSERT_TRUE(start.ok()) << start.error().text;
    EXPECT_EQ(start.value(), c.start) << "the last " << c.lines << " lines of the first " << c.size << " bytes";
  }
}

TEST(Tail, LastLinesStartFindsAnLfOnEitherSideOfABlocksEdge) {
  // "p\n" then one long last line: the LF before it lands two bytes before to two bytes after
  // the start of the last block read (which is the file's start when it is a block or less).
  for (size_t longLine = kBlock - 3; longLine <= kBlock + 1; ++longLine) {
    for (const bool finalLf : {true, false}) {
      const std::string bytes = "p\n" + std::string(longLine, 'x') + (finalLf ? "\n" : "");
      SCOPED_TRACE("a last line of " + std::to_string(longLine) + " bytes " + (finalLf ? "with" : "without") +
                   " a final LF");
      FileOf file(bytes);
      struct Case {
        uint64_t lines;
        uint64_t start;
      };
      const Case cases[] = {{1, 2}, {2, 0}, {0, finalLf ? bytes.size() : 2}};
      for (const Case& c : cases) {
        process::Result<uint64_t> start = lastLinesStart(file.fd(), bytes.size(), c.lines);
        ASSERT_TRUE(start.ok()) << start.error().text;
        EXPECT_EQ(start.value(), c.start) << "the last " << c.lines << " lines";
      }
    }
  }
}

TEST(Tail, LastLinesStartCountsAcrossManyBlocks) {
  // 30000 lines of ten bytes: 300000 bytes, over four blocks.
  const std::string bytes = numberedLines(30000);
  FileOf file(bytes);
  struct Case {
    uint64_t lines;
    uint64_t start;
  };
  const Case cases[] = {{1, 299990}, {6553, 234470}, {6554, 234460}, {25000, 50000}, {29999, 10}, {30000, 0},
                        {40000, 0}, {0, 300000}};
  for (const Case& c : cases) {
    process::Result<uint64_t> start = lastLinesStart(file.fd(), bytes.size(), c.lines);
    ASSERT_TRUE(start.ok()) << start.error().text;
    EXPECT_EQ(start.value(), c.start) << "the last " << c.lines << " lines";
  }
}

TEST(Tail, LastLinesStartOfAFileShorterThanItsSizeIsAnError) {
  FileOf file("a\nb\n");
  process::Result<uint64_t> start = lastLinesStart(file.fd(), 10, 1);
  ASSERT_FALSE(start.ok());
  EXPECT_EQ(start.error().text, "file shrank while being read");
}

TEST(Tail, LinesBeforeCountsTheLfsBeforeAnOffset) {
  const std::string small = "a\nbb\n\nccc";
  const std::string large = numberedLines(30000);
  struct Case {
    const std::string* bytes;
    uint64_t offset;
    uint64_t lines;
  };
  const Case cases[] = {
      {&small, 0, 0},          {&small, 1, 0},          {&small, 2, 1},          {&small, 5, 2},
      {&small, 6, 3},          {&small, 9, 3},          {&small, 100, 3},  // past the end: all of them
      {&large, 9, 0},          {&large, 10, 1},         {&large, kBlock, 6553},  {&large, kBlock + 1, 6553},
      {&large, 150000, 15000}, {&large, 300000, 30000},
  };
  for (const Case& c : cases) {
    FileOf file(*c.bytes);
    process::Result<uint64_t> lines = linesBefore(file.fd(), c.offset);
    ASSERT_TRUE(lines.ok()) << lines.error().text;
    EXPECT_EQ(lines.value(), c.lines) << "before " << c.offset << " of " << shown(*c.bytes);
  }
}

constexpr const char* kStamp1 = "2026/12/17 12:00:01.000000001";
constexpr const char* kStamp2 = "2026/12/17 12:00:02.000000002";

TEST(Tail, StampBeforeIsTheLastValidStampBeforeAnOffset) {
  const std::string s1 = kStamp1;
  const std::string s2 = kStamp2;
  const std::string longDamaged(kBlock + 10, 'd');
  struct Case {
    const char* what;
    std::string before;  // the lines before the offset
    std::string rest;    // the lines from there
    const char* stamp;   // null: none
  };
  const Case cases[] = {
      {"at the start", "", s1 + " a\n", nullptr},
      {"the line before", s1 + " a\n" + s2 + " b\n", "x\n", kStamp2},
      {"not the line at the offset", s1 + " a\n", s2 + " b\n", kStamp1},
      {"over damaged lines", s1 + " a\nxx\nyy\n", "x\n", kStamp1},
      {"at the end of the file", s1 + " a\nxx\n", "", kStamp1},
      {"none before", "xx\nyy\n", s1 + " a\n", nullptr},
      {"a damaged first line", "xx\n", s1 + " a\n", nullptr},
      {"a bare stamp", s1 + "\n", "x\n", kStamp1},
      {"a stamp that goes straight on is no stamp", s1 + " a\n" + s2 + "b\n", "x\n", kStamp1},
      {"a stamp that is no moment is no stamp", s1 + " a\n2026/13/17 12:00:02.000000002 b\n", "x\n", kStamp1},
      {"over a damaged line longer than a block", s1 + " a\n" + longDamaged + "\n", "x\n", kStamp1},
      {"after a damaged line longer than a block", longDamaged + "\n" + s1 + " a\n", "x\n", kStamp1},
      {"a damaged first line longer than a block", longDamaged + "\n", "x\n", nullptr},
  };
  for (const Case& c : cases) {
    FileOf file(c.before + c.rest);
    process::Result<std::optional<LineHead>> head = stampBefore(file.fd(), c.before.size());
    ASSERT_TRUE(head.ok()) << c.what << ": " << head.error().text;
    if (c.stamp == nullptr) {
      EXPECT_FALSE(head.value().has_value()) << c.what << ": found " << head.value()->stampText();
      continue;
    }
    ASSERT_TRUE(head.value().has_value()) << c.what << ": no stamp found";
    EXPECT_EQ(head.value()->stampText(), c.stamp) << c.what;
    EXPECT_EQ(head.value()->instant, parseStamp(c.stamp)) << c.what;
  }
}

TEST(Tail, StampBeforeFindsTheLfBeforeAStampedLineOnEitherSideOfABlocksEdge) {
  // A stamped line, then one damaged line up to the offset: the LF that ends the stamped line
  // lands one byte before, at and one byte after the start of the last block read.
  const std::string s1 = kStamp1;
  for (size_t damaged = kBlock - 2; damaged <= kBlock; ++damaged) {
    const std::string before = s1 + " a\n" + std::string(damaged, 'd') + "\n";
    FileOf file(before + "x\n");
    process::Result<std::optional<LineHead>> head = stampBefore(file.fd(), before.size());
    ASSERT_TRUE(head.ok()) << head.error().text;
    ASSERT_TRUE(head.value().has_value()) << "after a damaged line of " << damaged << " bytes: no stamp found";
    EXPECT_EQ(head.value()->stampText(), kStamp1) << "after a damaged line of " << damaged << " bytes";
  }
}

TEST(Tail, FirstStampIsTheFirstLineWithOneInTheFilesStart) {
  const std::string s1 = kStamp1;
  struct Case {
    const char* what;
    std::string bytes;
    const char* stamp;  // null: none
  };
  const Case cases[] = {
      {"the first line", s1 + " a\n" + kStamp2 + " b\n", kStamp1},
      {"after damaged lines", "xx\n\nyy\n" + s1 + " a\n", kStamp1},
      {"a bare stamp without LF", s1, kStamp1},
      {"an empty file", "", nullptr},
      {"no line with one", "xx\nyy\n", nullptr},
      {"a stamp cut by the end", "xx\n" + s1.substr(0, 20), nullptr},
      {"one within the first 4096 bytes", std::string(4096 - 30 - 1, 'd') + "\n" + s1 + "\n", kStamp1},
      {"one past them", std::string(4096 - 29, 'd') + "\n" + s1 + "\n", nullptr},
  };
  for (const Case& c : cases) {
    FileOf file(c.bytes);
    const std::optional<Instant> first = firstStamp(file.fd());
    if (c.stamp == nullptr) {
      EXPECT_FALSE(first.has_value()) << c.what;
    } else {
      EXPECT_EQ(first, parseStamp(c.stamp)) << c.what;
    }
  }
}

TEST(Tail, StampAtIsTheStampOfTheLineAtAnOffset) {
  const std::string bytes = std::string(kStamp1) + " a\nxx\n" + kStamp2 + "\n" + kStamp1;
  FileOf file(bytes);
  struct Case {
    uint64_t offset;
    const char* stamp;  // null: none
  };
  const Case cases[] = {{0, kStamp1}, {1, nullptr}, {32, nullptr}, {35, kStamp2}, {65, kStamp1}, {66, nullptr},
                        {1000, nullptr}};
  for (const Case& c : cases) {
    const std::optional<Instant> at = stampAt(file.fd(), c.offset);
    if (c.stamp == nullptr) {
      EXPECT_FALSE(at.has_value()) << "at " << c.offset;
    } else {
      EXPECT_EQ(at, parseStamp(c.stamp)) << "at " << c.offset;
    }
  }
}

TEST(Tail, EndLineBeforeTellsWhetherTheJobHadEndedByThen) {
  const std::string started = std::string(kStamp1) + " started pid 17: make\n";
  const std::string ended = std::string(kStamp2) + " exited 0 after 1.000s\n";
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t offset;
    bool end;
  };
  const Case cases[] = {
      {"nothing before", started + ended, 0, false},
      {"the start line only", started + ended, started.size(), false},
      {"the end line", started + ended, started.size() + ended.size(), true},
      {"a killed job", started + std::string(kStamp2) + " killed by signal 9\n", 200, true},
      {"an end line without a stamp is none", started + "exited 0 after 1.000s\n", 200, false},
      {"a start line alone", started, 200, false},
  };
  for (const Case& c : cases) {
    FileOf file(c.bytes);
    process::Result<bool> end = endLineBefore(file.fd(), c.offset);
    ASSERT_TRUE(end.ok()) << c.what << ": " << end.error().text;
    EXPECT_EQ(end.value(), c.end) << c.what;
  }
}

}  // namespace
}  // namespace viewer
