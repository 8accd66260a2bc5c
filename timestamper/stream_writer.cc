/*
 * Each stream's writer shares two batches, a queue and byte counters with a thread started at the
 * first submit. The reader fills a free batch and submits it, and the thread writes queued batches
 * in order through the outputter, giving each back to the free list. The shared wake-up is raised
 * when the reader awaits a batch, when a write first fails, and when the thread ends after close.
 */
#include "timestamper/stream_writer.h"

#include <errno.h>
#include <sys/eventfd.h>

#include <string_view>

#include "process/system_call.h"
#include "process/system_error.h"

namespace timestamper {
namespace {

/// A writer needs little stack; a small one is quicker to set up and tear down.
constexpr size_t kStackSize = size_t{256} * 1024;

}  // namespace

process::Result<std::shared_ptr<WakeUp>> WakeUp::make() {
  // Non-blocking, so drain never waits when nothing was raised; the counter sums every raise until
  // it is read.
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return process::systemError("", errno);
  return std::make_shared<WakeUp>(process::UniqueFd(fd));
}

void WakeUp::raise() const {
  const uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of overflow, which a run never reaches.
  (void)process::writeAll(fd_.get(), std::string_view(reinterpret_cast<const char*>(&one), sizeof one),
                          process::WhenFull::kStop);
}

void WakeUp::drain() const {
  uint64_t count = 0;
  // Non-blocking, ours alone: EAGAIN means there was nothing to take.
  (void)process::readNow(fd_.get(), reinterpret_cast<char*>(&count), sizeof count);
}

StreamWriter::Shared::Shared(std::shared_ptr<Outputter> out, std::shared_ptr<const WakeUp> w, size_t limit)
    : outputter(std::move(out)), wake(std::move(w)), batches{PieceBatch(limit), PieceBatch(limit)} {
  for (PieceBatch& b : batches) free.push_back(&b);
}

void StreamWriter::Shared::write(PieceBatch* batch) {
  // Even when the write fails, the batch is cleared and given back below; only the first error is
  // kept in `gone`.
  if (process::MaybeError err = outputter->write(*batch)) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!gone) gone = std::move(err);
    }
    // The reader, whether or not it waits for this writer, is to end the relay at once.
    if (!outputGone.exchange(true)) wake->raise();
  }
  const size_t size = batch->size();
  batch->clear();
  {
    std::lock_guard<std::mutex> hold(lock);
    free.push_back(batch);
    written.fetch_add(size, std::memory_order_relaxed);
  }
  // A reader that took the last free batch marked itself awaiting under the lock, so it is seen.
  if (awaited.exchange(false)) wake->raise();
}

StreamWriter::StreamWriter(std::shared_ptr<Outputter> outputter, std::shared_ptr<const WakeUp> wake,
                           size_t batchLimit)
    : shared_(std::make_shared<Shared>(std::move(outputter), std::move(wake), batchLimit)) {}

PieceBatch* StreamWriter::takeFreeBatch() {
  std::lock_guard<std::mutex> hold(shared_->lock);
  if (shared_->free.empty()) {
    shared_->awaited.store(true);
    return nullptr;
  }
  PieceBatch* batch = shared_->free.back();
  shared_->free.pop_back();
  return batch;
}

void StreamWriter::submit(PieceBatch* batch) {
  // The mode is chosen once, at the first submit: if the thread cannot start, this batch and every
  // later one are written on the calling thread.
  if (mode_ == Mode::kIdle) mode_ = startThread() ? Mode::kThread : Mode::kInPlace;
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->submitted.fetch_add(batch->size(), std::memory_order_relaxed);
    if (mode_ == Mode::kThread) shared_->queue.push_back(batch);
  }
  if (mode_ == Mode::kThread) {
    shared_->handedOver.notify_one();
  } else {
    shared_->write(batch);
  }
}

bool StreamWriter::startThread() {
  // A heap copy of the reference for the thread; should the start fail, it is freed here,
  // otherwise `run` takes it over and frees it on return.
  auto share = std::make_unique<std::shared_ptr<Shared>>(shared_);
  process::Result<process::Thread> thread = process::Thread::start(&StreamWriter::run, share.get(), kStackSize);
  if (!thread.ok()) return false;
  (void)share.release();  // the thread's own now
  thread_ = std::move(thread.value());
  return true;
}

void* StreamWriter::run(void* arg) {
  const std::unique_ptr<std::shared_ptr<Shared>> share(static_cast<std::shared_ptr<Shared>*>(arg));
  Shared& shared = **share;
  for (;;) {
    PieceBatch* batch = nullptr;
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      shared.handedOver.wait(hold, [&] { return !shared.queue.empty() || shared.closed; });
      // An empty queue after the wait means closed, so the thread ends only once every queued
      // batch is written.
      if (shared.queue.empty()) break;
      batch = shared.queue.front();
      shared.queue.pop_front();
    }
    shared.write(batch);
  }
  shared.ended.store(true);
  shared.wake->raise();
  return nullptr;
}

void StreamWriter::close() {
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->closed = true;
    shared_->awaited.store(true);
  }
  shared_->handedOver.notify_one();
  // Without a thread nothing is left queued, so the writer counts as ended at once.
  if (mode_ != Mode::kThread) shared_->ended.store(true);
}

bool StreamWriter::done() const { return shared_->ended.load(); }

process::MaybeError StreamWriter::outputGone() const {
  if (!shared_->outputGone.load()) return std::nullopt;
  std::lock_guard<std::mutex> hold(shared_->lock);
  return shared_->gone;
}

uint64_t StreamWriter::unwritten() const {
  const uint64_t owed = shared_->submitted.load(std::memory_order_relaxed) -
                        shared_->written.load(std::memory_order_relaxed);
  // For example, 10000 bytes submitted, 4000 written and 1500 taken of the write under way give
  // 4500; the clamp gives 0 should taken exceed owed.
  const uint64_t taken = shared_->outputter->takenOfWriteUnderWay();
  return owed > taken ? owed - taken : 0;
}

void StreamWriter::join() { (void)thread_.join(); }

void StreamWriter::abandon() { thread_.detach(); }

}  // namespace timestamper
