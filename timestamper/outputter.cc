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

bool takesAByteNow(int fd) {
  pollfd pfd{fd, POLLOUT, 0};
  // A deadline of now: a look, without a wait.
  return process::pollFor({&pfd, 1}, std::chrono::steady_clock::now()).count == 1 && (pfd.revents & POLLOUT) != 0;
}

}  // namespace

Outputter::Outputter(process::Writer& stream, process::Writer* file)
    : stream_(stream), file_(file), destination_(std::make_shared<Destination>()) {}

void Outputter::write(const PieceBatch& batch) {
  writing_.store(true, std::memory_order_relaxed);
  std::string_view bytes = batch.bytes();
  size_t start = 0;
  while (start < bytes.size() && !destination_->givenUp.load()) {
    process::WriteResult result = writeStream(bytes.substr(start));
    size_t reached = start + result.count;
    size_t whole = result.err ? batch.wholePiecesEnd(reached) : bytes.size();
    if (file_ != nullptr && whole > start && !destination_->givenUp.load()) {
      (void)file_->write(bytes.substr(start, whole - start));
      writes_.fetch_add(1, std::memory_order_relaxed);
    }
    if (!result.err) break;
    // Each piece is tried once, as if written alone: skip the one that failed.
    start = batch.endOfPieceAt(reached);
  }
  writing_.store(false, std::memory_order_relaxed);
}

process::WriteResult Outputter::writeStream(std::string_view bytes) {
  std::lock_guard<std::mutex> hold(destination_->lock);
  if (destination_->givenUp.load()) return {};
  process::WriteResult result = stream_.write(bytes);
  if (result.count > 0) destination_->lineOpen = bytes[result.count - 1] != '\n';
  writes_.fetch_add(1, std::memory_order_relaxed);
  return result;
}

Outputter::Progress Outputter::progress() const {
  return {.writes = writes_.load(std::memory_order_relaxed),
          .streamUnread = unreadBytes(stream_.fd()),
          .fileUnread = file_ != nullptr ? unreadBytes(file_->fd()) : 0};
}

void Outputter::giveUp() {
  destination_->givenUp.store(true);
  // A stream whose lock is held has a write blocked in it: it takes nothing, not even a LF.
  std::unique_lock<std::mutex> hold(destination_->lock, std::try_to_lock);
  if (!hold.owns_lock() || !destination_->lineOpen || !takesAByteNow(stream_.fd())) return;
  if (!stream_.write("\n").err) destination_->lineOpen = false;
}

bool sameDestination(int fd1, int fd2) {
  struct stat st1 {}, st2 {};
  if (::fstat(fd1, &st1) != 0 || ::fstat(fd2, &st2) != 0) return false;
  return st1.st_dev == st2.st_dev && st1.st_ino == st2.st_ino;
}

}  // namespace timestamper
