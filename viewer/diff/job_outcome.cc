/*
 * Reads a record directory's job status file, plain or compressed, and keeps the text of its last
 * line that is not a start line as the run's outcome. Any failure to open, identify or read the
 * file gives no outcome rather than an error.
 */
#include "viewer/diff/job_outcome.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "process/stamp.h"
#include "process/unique_fd.h"
#include "viewer/input/byte_source.h"
#include "viewer/input/decompress.h"

namespace viewer::diff {
namespace {

/// A status file holds two short lines; more than this is no status file.
constexpr size_t kMostStatusBytes = size_t{64} * 1024;

/// The bytes of the file, decoded when compressed; nothing when it cannot be read.
std::optional<std::string> readStatusFile(int dirfd, const std::string& name) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; fstat then keeps only regular files.
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  process::UniqueFd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FdSource file(fd, true);
  char magic[kMagicLength];
  // The leading bytes decide whether the file is decoded, and with which decompressor.
  std::optional<process::Result<size_t>> n = file.readAt(0, magic, sizeof magic);
  if (!n || !n->ok()) return std::nullopt;
  const Compression kind = compressionOf({magic, n->value()});
  std::optional<DecompressingSource> unpacked;
  if (kind != Compression::kNone) unpacked.emplace(file, kind);
  ByteSource& source = unpacked ? static_cast<ByteSource&>(*unpacked) : file;
  std::string bytes;
  char chunk[4096];
  // The limit is checked before each chunk, so up to one chunk more than kMostStatusBytes may be
  // kept.
  while (bytes.size() < kMostStatusBytes) {
    process::Result<size_t> got = source.read(chunk, sizeof chunk);
    if (!got.ok()) return std::nullopt;
    if (got.value() == 0) break;
    bytes.append(chunk, got.value());
  }
  return bytes;
}

}  // namespace

std::optional<JobOutcome> readJobOutcome(const std::string& path) {
  const int dirfd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return std::nullopt;
  process::UniqueFd owned(dirfd);
  std::optional<std::string> bytes;
  // The first name that can be read wins, even when it holds no end line.
  for (const char* name : {"job.status", "job.status.gz", "job.status.zst", "job.status.xz"}) {
    if ((bytes = readStatusFile(dirfd, name))) break;
  }
  if (!bytes) return std::nullopt;
  std::optional<JobOutcome> found;
  for (size_t at = 0; at < bytes->size();) {
    size_t end = bytes->find('\n', at);
    if (end == std::string::npos) end = bytes->size();
    const std::string_view line = std::string_view(*bytes).substr(at, end - at);
    at = end + 1;
    // A line needs a stamp, one separator byte and some text; shorter lines are skipped.
    if (line.size() <= process::kStampLength + 1) continue;
    const std::string_view text = line.substr(process::kStampLength + 1);
    if (text.starts_with("started ")) continue;
    // Each later end line replaces the one before, so the last one counts.
    found = JobOutcome{std::string(text), !text.starts_with("exited 0 ")};
  }
  return found;
}

}  // namespace viewer::diff
