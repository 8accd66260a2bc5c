#include "viewer/input/line_end_finder.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace viewer {
namespace {

/// The buffer `bytes` with the finder's slack after it, LFs from its second byte on: a block read
/// past the end must not report them.
std::vector<char> withSlack(const std::string& bytes) {
  std::vector<char> buffer(bytes.begin(), bytes.end());
  buffer.push_back('x');
  buffer.resize(bytes.size() + LineEndFinder::kSlack, '\n');
  return buffer;
}

size_t firstLf(const std::string& bytes, size_t from) {
  const size_t at = bytes.find('\n', from);
  return at == std::string::npos ? bytes.size() : at;
}

TEST(LineEndFinder, FindsTheFirstLfFromEveryPlace) {
  std::mt19937 random(15);
  std::vector<std::pair<std::string, std::string>> buffers = {
      {"no LF", std::string(200, 'x')},
      {"every byte a LF", std::string(200, '\n')},
      {"LFs at the blocks' last and first bytes", ""},
      {"LFs now and then", ""},
  };
  for (size_t i = 0; i < 200; ++i) buffers[2].second += i % 64 == 63 || i % 64 == 0 ? '\n' : 'x';
  for (size_t i = 0; i < 300; ++i) buffers[3].second += random() % 40 == 0 ? '\n' : static_cast<char>(random());
  for (const auto& [name, full] : buffers) {
    // Every end, so that the last block is cut at every place, and from every place before it.
    for (size_t end = 0; end <= full.size(); ++end) {
      const std::string bytes = full.substr(0, end);
      const std::vector<char> buffer = withSlack(bytes);
      LineEndFinder finder;
      for (size_t from = 0; from <= end; ++from) {
        ASSERT_EQ(finder.find(buffer.data(), from, end), firstLf(bytes, from)) << name << ", end " << end << ", from " << from;
      }
    }
  }
}

TEST(LineEndFinder, WalksLineByLineAndForgetsWhenTheBufferChanges) {
  std::string bytes;
  for (size_t length = 0; length < 150; ++length) bytes += std::string(length, static_cast<char>('a' + length % 26)) + '\n';
  std::vector<char> buffer = withSlack(bytes);
  LineEndFinder finder;
  // As a reader takes lines: each search starts after the LF found before.
  size_t lines = 0;
  for (size_t from = 0; from < bytes.size(); ++lines) {
    const size_t lf = finder.find(buffer.data(), from, bytes.size());
    ASSERT_EQ(lf, firstLf(bytes, from)) << "line " << lines;
    from = lf + 1;
  }
  EXPECT_EQ(lines, 150u);
  // New bytes where the last block was: what was found in it is forgotten.
  const size_t last = bytes.size() - 10;
  ASSERT_EQ(finder.find(buffer.data(), last, bytes.size()), bytes.size() - 1);
  bytes.replace(last, 4, "xy\nz");
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  finder.forget();
  EXPECT_EQ(finder.find(buffer.data(), last, bytes.size()), last + 2);
}

}  // namespace
}  // namespace viewer
