/*
 * Reads an input descriptor while tracking how far it has read and keeping up to kStartBytes of
 * the file's opening bytes. read can poll first without waiting, then reads, noting end of file
 * and collecting the opening bytes. startedOver compares the file's size and opening bytes with
 * what was seen, to tell a truncated or replaced file. startAt and rewind move the descriptor and
 * reset position_, ended_ and start_ so later comparisons still hold.
 */
#include "viewer/input/byte_source.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "process/system_call.h"
#include "process/system_error.h"

namespace viewer {
namespace {

// These errors carry no call name, only errno.
process::Error systemError(int err) { return process::systemError("", err); }

}  // namespace

process::Result<size_t> FdSource::read(char* into, size_t size) {
  if (pollFirst_) {
    // A deadline already passed: looks without waiting.
    pollfd pfd{fd_, POLLIN, 0};
    const process::CallOutcome ready = process::pollFor({&pfd, 1}, std::chrono::steady_clock::now());
    if (ready.err != 0) return systemError(ready.err);
    // Nothing readable yet gives a zero-byte result with ended_ unchanged, unlike a real zero-byte
    // read, which sets it.
    if (ready.count == 0) return size_t{0};
  }
  process::Result<size_t> n = process::readSome(fd_, into, size);
  if (!n.ok()) return n.error();
  const size_t count = n.value();
  if (count == 0) ended_ = true;
  // start_ grows until it holds kStartBytes; later reads leave it alone.
  if (start_.size() < kStartBytes) start_.append(into, std::min(count, kStartBytes - start_.size()));
  position_ += count;
  return count;
}

std::optional<process::Result<size_t>> FdSource::readAt(uint64_t offset, char* into, size_t size) {
  // A non-seekable descriptor gives no value rather than an error.
  if (!seekable_) return std::nullopt;
  return process::readSomeAt(fd_, into, size, offset);
}

process::Result<bool> FdSource::startedOver() {
  // Nothing read, nothing to start over.
  if (position_ == 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return systemError(errno);
  // A file now shorter than what was already read counts as started over.
  if (static_cast<uint64_t>(st.st_size) < position_) return true;
  char now[kStartBytes];
  std::optional<process::Result<size_t>> n = readAt(0, now, start_.size());
  if (!n->ok()) return n->error();
  // Otherwise the file counts as started over when its first bytes differ from those kept.
  return n->value() != start_.size() || std::memcmp(now, start_.data(), start_.size()) != 0;
}

process::MaybeError FdSource::startAt(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return systemError(errno);
  ended_ = false;
  position_ = offset;
  char first[kStartBytes];
  // start_ is refilled from the file's beginning, up to offset or kStartBytes bytes, matching what
  // reading from 0 to offset would have kept; e.g. offset 10 rereads 10 bytes.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(offset, kStartBytes));
  std::optional<process::Result<size_t>> n = readAt(0, first, wanted);
  if (!n || !n->ok()) return n ? n->error() : systemError(ESPIPE);
  start_.assign(first, n->value());
  return std::nullopt;
}

process::MaybeError FdSource::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) < 0) return systemError(errno);
  ended_ = false;
  position_ = 0;
  // Clearing start_ lets read collect the opening bytes again from position 0.
  start_.clear();
  return std::nullopt;
}

}  // namespace viewer
