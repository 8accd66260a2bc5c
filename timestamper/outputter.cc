#include "timestamper/outputter.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>

#include "process/system_call.h"

namespace timestamper {
namespace {

/// Bytes written to `fd` that its reader has not taken yet, where the system tells; else 0.
uint64_t unreadBytes(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
  unsigned long request = 0;
  if (S_ISFIFO(st.st_mode)) request = FIONREAD;  // a pipe answers on its write end too
  if (S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode)) request = TIOCOUTQ;
  int unread = 0;
  if (request == 0 || ::ioctl(fd, request, &unread) != 0 || unread < 0) return 0;
  return static_cast<uint64_t>(unread);
}

/// What the unread bytes at a write's start read until it has begun.
constexpr uint64_t kNotStarted = UINT64_MAX;

bool isFifo(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool takesAByteNow(int fd) {
  pollfd pfd{fd, POLLOUT, 0};
  // A deadline of now: a look, without a wait.
  return process::pollFor({&pfd, 1}, std::chrono::steady_clock::now()).count == 1 && (pfd.revents & POLLOUT) != 0;
}

}  // namespace

Outputter::Outputter(process::Writer& stream, process::Writer* file)
    : stream_(stream),
      file_(file),
      streamIsPipe_(isFifo(stream.fd())),
      fileIsPollable_(file != nullptr && isPollable(file->fd())),
      destination_(std::make_shared<Destination>()) {}

process::MaybeError Outputter::write(const PieceBatch& batch) {
  std::string_view bytes = batch.bytes();
  size_t start = 0;
  while (start < bytes.size() && !destination_->givenUp.load()) {
    process::WriteResult result = writeStream(bytes.substr(start));
    // The tool ends as at a write that killed it: nothing more goes anywhere.
    if (result.err && result.err->brokenPipe) return std::move(result.err);
    size_t reached = start + result.count;
    size_t whole = result.err ? batch.wholePiecesEnd(reached) : bytes.size();
    if (file_ != nullptr && whole > start) writeFile(bytes.substr(start, whole - start));
    if (!result.err) break;
    // Each piece is tried once, as if written alone: skip the one that failed.
    start = batch.endOfPieceAt(reached);
  }
  return std::nullopt;
}

process::WriteResult Outputter::writeStream(std::string_view bytes) {
  // Waiting for a destination that another outputter shares counts as writing to it: stuck there
  // too when that one is.
  unreadAtStart_.store(kNotStarted, std::memory_order_relaxed);
  writingTo_.store(stream_.fd(), std::memory_order_relaxed);
  std::lock_guard<std::mutex> hold(destination_->lock);
  if (destination_->givenUp.load()) {
    writingTo_.store(-1, std::memory_order_relaxed);
    return {};
  }
  if (streamIsPipe_) unreadAtStart_.store(unreadBytes(stream_.fd()), std::memory_order_relaxed);
  process::WriteResult result = stream_.write(bytes);
  writingTo_.store(-1, std::memory_order_relaxed);
  if (result.count > 0) destination_->lineOpen = bytes[result.count - 1] != '\n';
  writes_.fetch_add(1, std::memory_order_relaxed);
  return result;
}

void Outputter::writeFile(std::string_view bytes) {
  std::lock_guard<std::mutex> hold(fileLock_);
  if (destination_->givenUp.load()) return;
  writingTo_.store(file_->fd(), std::memory_order_relaxed);
  (void)file_->write(bytes);
  writingTo_.store(-1, std::memory_order_relaxed);
  writes_.fetch_add(1, std::memory_order_relaxed);
}

bool Outputter::writeIsStuck() const {
  const int fd = writingTo_.load(std::memory_order_relaxed);
  if (fd < 0 || !isPollable(fd)) return false;
  pollfd pfd{fd, POLLOUT, 0};
  // A deadline of now: a look, without a wait.
  process::CallOutcome ready = process::pollFor({&pfd, 1}, std::chrono::steady_clock::now());
  return ready.err == 0 && ready.count == 0;
}

uint64_t Outputter::takenOfWriteUnderWay() const {
  const int fd = writingTo_.load(std::memory_order_relaxed);
  if (fd < 0 || fd != stream_.fd() || !streamIsPipe_) return 0;
  const uint64_t now = unreadBytes(fd);
  const uint64_t before = unreadAtStart_.load(std::memory_order_relaxed);
  return before != kNotStarted && now > before ? now - before : 0;
}

Outputter::Progress Outputter::progress() const {
  return {.writes = writes_.load(std::memory_order_relaxed),
          .streamUnread = unreadBytes(stream_.fd()),
          .fileUnread = file_ != nullptr ? unreadBytes(file_->fd()) : 0};
}

process::MaybeError Outputter::giveUp() {
  destination_->givenUp.store(true);
  // A write to a regular file ends, however slow: the process waits for it.
  if (file_ != nullptr && !fileIsPollable_) std::lock_guard<std::mutex> wait(fileLock_);
  // A stream whose lock is held has a write blocked in it: it takes nothing, not even a LF.
  std::unique_lock<std::mutex> hold(destination_->lock, std::try_to_lock);
  if (!hold.owns_lock() || !destination_->lineOpen || !takesAByteNow(stream_.fd())) return std::nullopt;
  process::WriteResult result = stream_.write("\n");
  if (!result.err) destination_->lineOpen = false;
  if (result.err && result.err->brokenPipe) return std::move(result.err);
  return std::nullopt;
}

bool isPollable(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode);
}

bool sameDestination(int fd1, int fd2) {
  struct stat st1 {}, st2 {};
  if (::fstat(fd1, &st1) != 0 || ::fstat(fd2, &st2) != 0) return false;
  return st1.st_dev == st2.st_dev && st1.st_ino == st2.st_ino;
}

}  // namespace timestamper
