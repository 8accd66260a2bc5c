/*
 * Finds positions and stamps in a regular file through reads at explicit offsets, so that a record
 * can be read from its end or from the middle with the right stamp and line numbers. The backward
 * scans read blocks of 64 KiB from an end offset towards the start and visit each LF from the
 * last, a line starting right after each LF. No state is kept between calls, and a short read
 * within a range expected to be there is reported as the file having shrunk.
 */
#include "viewer/input/tail.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "process/stamp.h"
#include "process/system_call.h"
#include "viewer/input/job_status.h"

namespace viewer {
namespace {

constexpr size_t kBlock = size_t{64} * 1024;

}  // namespace

process::Result<uint64_t> lastLinesStart(int fd, uint64_t size, uint64_t lines) {
  std::vector<char> block(kBlock);
  uint64_t end = size;
  uint64_t found = 0;
  while (end > 0) {
    // Each block covers [begin, end) of at most kBlock bytes, ending where the previous block
    // began.
    const uint64_t begin = end > kBlock ? end - kBlock : 0;
    process::Result<size_t> n = process::readSomeAt(fd, block.data(), static_cast<size_t>(end - begin), begin);
    if (!n.ok()) return n.error();
    // Bytes below the given size were expected to be there: fewer means the file is now smaller.
    if (n.value() < end - begin) return process::Error{"file shrank while being read", std::nullopt};
    for (uint64_t at = end; at > begin; --at) {
      if (block[static_cast<size_t>(at - 1 - begin)] != '\n') continue;
      // The LF that ends the file ends its last line: the lines start after the others.
      if (at == size) {
        // With 0 lines asked, a file ending in LF has its tail start at its size.
        if (lines == 0) return size;
        continue;
      }
      // For "a\nb\nc" (size 5) and 2 lines, LFs give starts 4 then 2, so 2 is returned; for
      // "a\nb\n" and 1 line, the final LF is skipped and 2 is returned.
      if (++found == lines || lines == 0) return at;
    }
    end = begin;
  }
  // Fewer line starts than asked: the lines begin at the file's start.
  return uint64_t{0};
}

std::optional<Instant> firstStamp(int fd) {
  // Only the first 4096 bytes are looked at; a stamp cut by that limit does not parse, since
  // parseStamp needs a stamp's full length.
  char start[4096];
  process::Result<size_t> n = process::readSomeAt(fd, start, sizeof start, 0);
  if (!n.ok()) return std::nullopt;
  std::string_view text(start, n.value());
  while (!text.empty()) {
    // Only the stamp's bytes at the line's start are checked, not the byte after them.
    if (std::optional<Instant> t = parseStamp(text)) return t;
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return std::nullopt;
}

namespace {

/// The head of the stamped line at `offset` of `fd`, when it has a valid stamp.
std::optional<LineHead> stampedHeadAt(int fd, uint64_t offset) {
  // The stamp plus one byte, to see what follows it.
  char bytes[process::kStampLength + 1];
  process::Result<size_t> n = process::readSomeAt(fd, bytes, sizeof bytes, offset);
  if (!n.ok() || n.value() < process::kStampLength) return std::nullopt;
  // The stamp must be followed by its blank, or by LF for a bare stamp; a stamp that ends the file
  // is accepted with nothing after it.
  if (n.value() > process::kStampLength && bytes[process::kStampLength] != ' ' && bytes[process::kStampLength] != '\n') {
    return std::nullopt;
  }
  std::optional<Instant> instant = parseStamp({bytes, process::kStampLength});
  if (!instant) return std::nullopt;
  // Only the stamp and instant are filled; the rest of head stays as LineHead's default
  // construction leaves it.
  LineHead head;
  std::memcpy(head.stamp, bytes, process::kStampLength);
  head.instant = *instant;
  return head;
}

}  // namespace

std::optional<Instant> stampAt(int fd, uint64_t offset) {
  char stamp[process::kStampLength];
  process::Result<size_t> n = process::readSomeAt(fd, stamp, sizeof stamp, offset);
  // A short read, such as near the file's end, gives nothing; the byte after the stamp is not
  // checked.
  if (!n.ok() || n.value() < sizeof stamp) return std::nullopt;
  return parseStamp({stamp, sizeof stamp});
}

process::Result<std::optional<LineHead>> stampBefore(int fd, uint64_t offset) {
  std::vector<char> block(kBlock);
  // The lines before `offset` start at 0 and after each LF before offset - 1 (the LF that ends
  // the line before the start).
  uint64_t end = offset > 0 ? offset - 1 : 0;
  while (end > 0) {
    const uint64_t begin = end > kBlock ? end - kBlock : 0;
    process::Result<size_t> n = process::readSomeAt(fd, block.data(), static_cast<size_t>(end - begin), begin);
    if (!n.ok()) return n.error();
    if (n.value() < end - begin) return process::Error{"file shrank while being read", std::nullopt};
    for (uint64_t at = end; at > begin; --at) {
      if (block[static_cast<size_t>(at - 1 - begin)] != '\n') continue;
      // LFs are visited from the end, so the nearest line start before offset with a valid stamp
      // wins; a failed read there counts as no stamp.
      if (std::optional<LineHead> head = stampedHeadAt(fd, at)) return head;
    }
    end = begin;
  }
  // The line at 0 has no LF before it, so the scan never checks it; with offset 0 no line comes
  // before.
  if (offset == 0) return std::optional<LineHead>();
  return stampedHeadAt(fd, 0);
}

process::Result<bool> endLineBefore(int fd, uint64_t offset) {
  // A job.status is two short lines: its start is enough to see them.
  std::vector<char> start(static_cast<size_t>(std::min<uint64_t>(offset, kBlock)));
  // Nothing at or past offset is read, nor more than kBlock bytes, so a line cut by that limit is
  // judged by its bytes before it.
  process::Result<size_t> n = process::readSomeAt(fd, start.data(), start.size(), 0);
  if (!n.ok()) return n.error();
  std::string_view lines(start.data(), n.value());
  while (!lines.empty()) {
    const size_t lf = lines.find('\n');
    const std::string_view line = lines.substr(0, lf);
    // The line must be longer than a stamp and begin with a valid one; the text after the stamp
    // and its following byte is then read as a status line.
    if (line.size() > process::kStampLength && parseStamp(line.substr(0, process::kStampLength)) &&
        readStatusLine(line.substr(process::kStampLength + 1)).end) {
      return true;
    }
    if (lf == std::string_view::npos) break;
    lines.remove_prefix(lf + 1);
  }
  return false;
}

process::Result<uint64_t> linesBefore(int fd, uint64_t offset) {
  std::vector<char> block(kBlock);
  uint64_t count = 0;
  for (uint64_t at = 0; at < offset;) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kBlock, offset - at));
    process::Result<size_t> n = process::readSomeAt(fd, block.data(), size, at);
    if (!n.ok()) return n.error();
    // A file that ends before offset stops the count with the LFs seen so far.
    if (n.value() == 0) break;
    // A count of LFs is the number of lines that end before offset.
    count += static_cast<uint64_t>(std::count(block.data(), block.data() + n.value(), '\n'));
    at += n.value();
  }
  return count;
}

}  // namespace viewer
