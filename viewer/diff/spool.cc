/*
 * Writes lines to an unnamed scratch file as fixed-size headers followed by their text, then reads
 * them back in the same order. One buffer of kBuffer bytes serves both phases: while adding, end_
 * counts bytes waiting to be written; after rewind, begin_ and end_ bound bytes read but not yet
 * consumed. The calls go create, add as often as needed, rewind, then next until it returns false.
 * Numbers are copied in the machine's own byte order.
 */
#include "viewer/diff/spool.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "process/system_call.h"
#include "process/system_error.h"

namespace viewer::diff {
namespace {

/// A line's record: the stamp, seconds (8 bytes), nanoseconds (4), stream (1), text length (4).
constexpr size_t kHeader = process::kStampLength + 8 + 4 + 1 + 4;

std::string scratchFolder() {
  const char* tmpdir = ::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path; otherwise, or when unset, /tmp.
  return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

}  // namespace

Spool::Spool(process::UniqueFd fd) : fd_(std::move(fd)), buffer_(std::make_unique_for_overwrite<char[]>(kBuffer)) {}

process::Result<Spool> Spool::create() {
  const std::string folder = scratchFolder();
  // O_TMPFILE makes a file with no name in the folder, so it is gone once the descriptor closes.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // A file system without unnamed files: a named one, removed at once.
    std::string name = folder + "/chronicle-view-diff.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    // The file is unlinked at once so it has no name left; if that fails, the descriptor is closed
    // and the error returned.
    if (fd >= 0 && ::unlink(name.c_str()) != 0) {
      const int err = errno;
      (void)::close(fd);
      return process::systemError("removing " + name, err);
    }
  }
  // Reached both when O_TMPFILE failed with another error and when mkostemp failed; errno is that
  // of the failing call.
  if (fd < 0) return process::systemError("a scratch file in " + folder, errno);
  return Spool(process::UniqueFd(fd));
}

process::MaybeError Spool::flush() {
  if (end_ == 0) return std::nullopt;
  const process::CallOutcome w = process::writeAll(fd_.get(), {buffer_.get(), end_});
  // The buffer is emptied even when the write fails, so those bytes are lost.
  end_ = 0;
  if (w.err != 0) return process::systemError("writing a scratch file", w.err);
  return std::nullopt;
}

process::MaybeError Spool::add(const SpooledLine& line) {
  char header[kHeader];
  std::memcpy(header, line.stamp, process::kStampLength);
  const int64_t seconds = line.instant.seconds;
  const int32_t nanos = line.instant.nanos;
  // The length is stored in four bytes; the cast keeps its low 32 bits.
  const auto length = static_cast<uint32_t>(line.text.size());
  std::memcpy(header + process::kStampLength, &seconds, 8);
  std::memcpy(header + process::kStampLength + 8, &nanos, 4);
  header[process::kStampLength + 12] = static_cast<char>(line.stream);
  std::memcpy(header + process::kStampLength + 13, &length, 4);
  // Header and text take the same path: a part is buffered, or, when larger than the whole buffer,
  // written directly after the buffer has been flushed, so the file keeps their order.
  for (std::string_view part : {std::string_view(header, kHeader), line.text}) {
    if (end_ + part.size() > capacity_) {
      if (process::MaybeError err = flush()) return err;
    }
    if (part.size() > capacity_) {
      const process::CallOutcome w = process::writeAll(fd_.get(), part);
      if (w.err != 0) return process::systemError("writing a scratch file", w.err);
      continue;
    }
    std::memcpy(buffer_.get() + end_, part.data(), part.size());
    end_ += part.size();
  }
  return std::nullopt;
}

process::MaybeError Spool::rewind() {
  if (process::MaybeError err = flush()) return err;
  if (::lseek(fd_.get(), 0, SEEK_SET) < 0) return process::systemError("rewinding a scratch file", errno);
  // From here on the buffer holds read-ahead: begin_ is the next unread byte, end_ the end of what
  // was read.
  begin_ = end_ = 0;
  return std::nullopt;
}

process::Result<bool> Spool::need(size_t size) {
  if (end_ - begin_ >= size) return true;
  // Moves the unread bytes to the front so the reads can fill the rest; size must not exceed
  // capacity_, which next ensures before asking for text.
  std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  while (end_ < size) {
    process::Result<size_t> n = process::readSome(fd_.get(), buffer_.get() + end_, capacity_ - end_);
    if (!n.ok()) return process::errorf("reading a scratch file: %s", {n.error().text});
    // The file ended short of size bytes: false, with the partial bytes kept.
    if (n.value() == 0) return false;
    end_ += n.value();
  }
  return true;
}

process::Result<bool> Spool::next(SpooledLine& line) {
  process::Result<bool> have = need(kHeader);
  // Fewer bytes left than a header counts as the end, not as an error.
  if (!have.ok() || !have.value()) return have;
  const char* h = buffer_.get() + begin_;
  std::memcpy(line.stamp, h, process::kStampLength);
  int64_t seconds = 0;
  int32_t nanos = 0;
  uint32_t length = 0;
  std::memcpy(&seconds, h + process::kStampLength, 8);
  std::memcpy(&nanos, h + process::kStampLength + 8, 4);
  line.stream = static_cast<uint8_t>(h[process::kStampLength + 12]);
  std::memcpy(&length, h + process::kStampLength + 13, 4);
  line.instant = {seconds, nanos};
  begin_ += kHeader;
  // A text that fits is made readable in the buffer and line.text points into it, so it is only
  // good until the next call moves the buffer.
  if (length <= capacity_) {
    process::Result<bool> text = need(length);
    if (!text.ok()) return text;
    if (!text.value()) return process::errorf("reading a scratch file: it ends within a line", {});
    line.text = {buffer_.get() + begin_, length};
    begin_ += length;
    return true;
  }
  // A line longer than the buffer: what the buffer holds, then the rest straight from the file.
  longLine_.assign(buffer_.get() + begin_, end_ - begin_);
  begin_ = end_ = 0;
  const size_t had = longLine_.size();
  longLine_.resize(length);
  for (size_t at = had; at < length;) {
    process::Result<size_t> n = process::readSome(fd_.get(), longLine_.data() + at, length - at);
    if (!n.ok()) return process::errorf("reading a scratch file: %s", {n.error().text});
    if (n.value() == 0) return process::errorf("reading a scratch file: it ends within a line", {});
    at += n.value();
  }
  // line.text views longLine_, which the next long line overwrites.
  line.text = longLine_;
  return true;
}

}  // namespace viewer::diff
