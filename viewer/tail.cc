/*
 * Reads regular files by offset: backwards in 64 KiB blocks from the end to find where the last
 * lines begin, and forwards from the start or from a given offset to parse a line's stamp.
 * Placement then restarts each input at a chosen offset, wrapping its source in an OffsetSource so
 * that reads at an offset count from the new start.
 */
#include "viewer/tail.h"

#include <string_view>

#include "process/stamp.h"
#include "process/system_call.h"

namespace viewer {
namespace {

constexpr size_t kBlock = size_t{64} * 1024;

}  // namespace

process::Result<uint64_t> lastLinesStart(int fd, uint64_t size, uint64_t lines) {
  std::vector<char> block(kBlock);
  uint64_t end = size;
  uint64_t found = 0;
  while (end > 0) {
    // Each pass reads the block before `end`, shorter when the file's start is reached, and scans
    // it from its end, so LFs are counted from the last line back.
    const uint64_t begin = end > kBlock ? end - kBlock : 0;
    process::Result<size_t> n = process::readSomeAt(fd, block.data(), static_cast<size_t>(end - begin), begin);
    if (!n.ok()) return n.error();
    if (n.value() < end - begin) return process::Error{"file shrank while being read", std::nullopt};
    for (uint64_t at = end; at > begin; --at) {
      if (block[static_cast<size_t>(at - 1 - begin)] != '\n') continue;
      // The LF that ends the file ends its last line: the lines start after the others.
      if (at == size) {
        if (lines == 0) return size;
        continue;
      }
      if (++found == lines || lines == 0) return at;
    }
    end = begin;
  }
  return uint64_t{0};
}

std::optional<Instant> firstStamp(int fd) {
  char start[4096];
  process::Result<size_t> n = process::readSomeAt(fd, start, sizeof start, 0);
  if (!n.ok()) return std::nullopt;
  std::string_view text(start, n.value());
  while (!text.empty()) {
    // Each line start is tried in turn; once no LF is left in the bytes read, the search ends.
    if (std::optional<Instant> t = parseStamp(text)) return t;
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return std::nullopt;
}

std::optional<Instant> stampAt(int fd, uint64_t offset) {
  char stamp[process::kStampLength];
  process::Result<size_t> n = process::readSomeAt(fd, stamp, sizeof stamp, offset);
  // A read shorter than a stamp, as near the end of the file, gives nothing.
  if (!n.ok() || n.value() < sizeof stamp) return std::nullopt;
  return parseStamp({stamp, sizeof stamp});
}

process::MaybeError Placement::place(std::vector<std::unique_ptr<Input>>& inputs, const std::vector<uint64_t>& offsets) {
  sources_.resize(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    Input& input = *inputs[i];
    // Stops at the first input whose source cannot start at its offset, naming it; the inputs
    // before it are already placed.
    if (process::MaybeError err = input.source->startAt(offsets[i])) {
      return process::errorf("%s: %s", {input.name, err->text});
    }
    // The new reader reads through this OffsetSource, which sources_ keeps owned by the Placement.
    auto source = std::make_unique<OffsetSource>(*input.source, offsets[i]);
    input.reader = std::make_unique<RecordReader>(*source);
    sources_[i] = std::move(source);  // after the reader that read the one before it is gone
  }
  return std::nullopt;
}

}  // namespace viewer
