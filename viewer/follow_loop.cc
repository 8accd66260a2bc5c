#include "viewer/follow_loop.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "viewer/input/job_status.h"
#include "viewer/input/tail.h"

namespace viewer {
namespace {

/// The parent directory of a file's path, for a watch on files that appear beside it.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// How coarse a file's time of last change is: the file system takes it from the coarse clock,
/// which moves once a tick, so a change is up to this much later than its time says. (Should the
/// clock not say, the longest tick Linux has, 10 ms.)
int64_t changeTimeGrain() {
  static const int64_t grain = [] {
    timespec res{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &res) != 0) return int64_t{10000000};
    return static_cast<int64_t>(res.tv_sec) * 1000000000 + res.tv_nsec;
  }();
  return grain;
}

/// When the input's last line was written, at the latest: a file's time of last change, one
/// grain of it on (the writer's own delay, not this reader's), else `now`, when it was read.
Instant writtenBy(const Input& input, Instant now) {
  struct stat st {};
  if (!input.regularFile || ::fstat(input.fd, &st) != 0) return now;
  const Instant changed{st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec)};
  return std::min(plusNanos(changed, changeTimeGrain()), now);
}

}  // namespace

FollowLoop::FollowLoop(Merger& merger, const Options& options)
    : merger_(merger), options_(options), slots_(merger.slots_), followed_(merger.slots_.size()) {
  merger_.followWith(this);
}

bool FollowLoop::sourceComplete(size_t index) const {
  const Followed& state = followed_[index];
  // Nothing more is written to a replaced file once it is read to its end, nor to a directory's
  // files once its job has ended.
  if (state.retiring || state.jobEnded || (waiter_ && waiter_->processEnded())) return true;
  const Input& input = *slots_[index].input;
  return !input.pending() && !input.regularFile && input.source->ended();
}

Flow FollowLoop::awaitRest(size_t index) {
  if (Flow flow = waitForMore(std::nullopt)) return flow;
  // A file replaced meanwhile gets no more of the line.
  return noticeReplacement(slots_[index]);
}

Flow FollowLoop::advance(Slot& slot) {
  if (Flow flow = merger_.advance(slot)) return flow;
  Followed& state = followed(slot);
  if (slot.status == ReadStatus::kMore) state.caughtUp = true;
  if (slot.status != ReadStatus::kReady) return Flow::goOn();
  const LineHead& head = slot.input->reader->head();
  const Instant at = Instant::now();
  state.base = std::min(head.instant, at);
  if (state.caughtUp && head.form != LineForm::kDamaged) {
    const int64_t late = nanosBetween(writtenBy(*slot.input, at), head.instant);
    state.lateness.observe(late, at);
    lateness_.observe(late, at);
  }
  if (head.form != LineForm::kDamaged) state.last = head.instant;
  if (slot.origin.stream == StreamKind::kStatus) noteJobEnd(slot);
  return Flow::goOn();
}

void FollowLoop::noteJobEnd(const Slot& slot) {
  const RecordReader& reader = *slot.input->reader;
  const std::string_view ahead = reader.ahead();
  const size_t lf = ahead.find('\n');
  // The end line is the second line; its text, when the buffer holds enough of it, says so too.
  bool end = reader.head().number >= 2;
  if (lf != std::string_view::npos || ahead.size() >= kStatusDecided) end = readStatusLine(ahead.substr(0, lf)).end;
  if (end) endJob(slot.origin.group);
}

void FollowLoop::endJob(size_t group) {
  for (const Slot& other : slots_) {
    if (other.origin.group == group) followed(other).jobEnded = true;
  }
}

bool FollowLoop::endedJobToRead() const {
  return std::any_of(slots_.begin(), slots_.end(), [this](const Slot& slot) {
    return followed(slot).jobEnded && slot.status == ReadStatus::kMore;
  });
}

Flow FollowLoop::watchOpened(Slot& slot) {
  const Input& input = *slot.input;
  // A new file's lines are of another run: the stamps of the old one settle nothing.
  followed(slot).last.reset();
  if (!input.regularFile) return Flow::goOn();
  if (process::MaybeError err = waiter_->watchFile("/proc/self/fd/" + std::to_string(input.fd))) {
    return Flow::stopWith(merger_.trouble(input.name, *err));
  }
  return Flow::goOn();
}

Flow FollowLoop::refresh(Slot& slot) {
  Input& input = *slot.input;
  Followed& state = followed(slot);
  if (input.pending()) {
    process::Result<bool> opened = openIfThere(input, options_);
    if (!opened.ok()) return Flow::stopWith(merger_.trouble(input.name, opened.error()));
    if (opened.value()) return watchOpened(slot);
    if (state.jobEnded || waiter_->processEnded()) slot.status = ReadStatus::kEnd;
    return Flow::goOn();
  }
  if (!input.regularFile || state.retiring) return Flow::goOn();
  if (Flow flow = noticeReplacement(slot)) return flow;
  if (state.retiring) return Flow::goOn();
  process::Result<bool> over = input.source->startedOver();
  if (!over.ok()) return Flow::stopWith(merger_.trouble(input.name, over.error()));
  if (!over.value()) return Flow::goOn();
  if (process::MaybeError err = input.source->rewind()) return Flow::stopWith(merger_.trouble(input.name, *err));
  input.reader = std::make_unique<RecordReader>(*input.source);
  state.last.reset();
  merger_.report(input.name + ": file truncated");
  return Flow::goOn();
}

Flow FollowLoop::noticeReplacement(Slot& slot) {
  Followed& state = followed(slot);
  if (!slot.input->regularFile || state.retiring) return Flow::goOn();
  process::Result<bool> replaced = findReplacement(*slot.input);
  if (!replaced.ok()) return Flow::stopWith(merger_.trouble(slot.input->name, replaced.error()));
  // What was written to the old file before it was replaced comes first, as with `tail -F`: it
  // is read to its end, its last line whole or not, and then the new one is opened.
  state.retiring = replaced.value();
  return Flow::goOn();
}

Flow FollowLoop::takeReplacement(Slot& slot) {
  Input& input = *slot.input;
  followed(slot).retiring = false;
  slot.status = ReadStatus::kMore;
  if (process::MaybeError err = viewer::takeReplacement(input, options_)) {
    return Flow::stopWith(merger_.trouble(input.name, *err));
  }
  merger_.report(input.name + ": file replaced");
  return watchOpened(slot);
}

bool FollowLoop::replacementDue() const {
  return std::any_of(slots_.begin(), slots_.end(), [this](const Slot& slot) {
    return followed(slot).retiring && slot.status == ReadStatus::kEnd;
  });
}

int64_t FollowLoop::waitFor(const Slot& other, Instant at) const {
  std::optional<int64_t> late = followed(other).lateness.estimate(at);
  if (!late) late = lateness_.estimate(at);
  const int64_t wait = late ? 2 * std::min(*late, kMostWait.count()) + kMargin.count() : kUnknownWait.count();
  return std::clamp(wait, kLeastWait.count(), kMostWait.count());
}

std::optional<Instant> FollowLoop::dueTime(const Slot& slot, Instant at) const {
  if (waiter_->processEnded()) return std::nullopt;
  const Instant stamp = slot.input->reader->head().instant;
  const Instant base = followed(slot).base;
  std::optional<Instant> due;
  for (const Slot& other : slots_) {
    if (&other == &slot || other.status != ReadStatus::kMore) continue;
    // The lines still to come of an input are stamped no earlier than its last one.
    const std::optional<Instant>& last = followed(other).last;
    if (last && (stamp < *last || (stamp == *last && slot.order < other.order))) continue;
    const Instant until = plusNanos(base, waitFor(other, at));
    if (!due || *due < until) due = until;
  }
  return due;
}

Flow FollowLoop::waitForMore(std::optional<std::chrono::nanoseconds> timeout) {
  // Of files the last lines are those before the first wait, even none: a file that appears
  // later, a job's file made after the view began, is wholly new.
  const bool onlyFiles = std::all_of(slots_.begin(), slots_.end(), [](const Slot& slot) {
    return slot.input->pending() || slot.input->regularFile;
  });
  merger_.view_.pause(onlyFiles);
  if (process::MaybeError err = merger_.out_.flush()) {
    return Flow::stopWith(merger_.trouble("standard output", *err));
  }
  // The wait ends in time for what the printer holds back to be written when it is due.
  Printer* const printer = merger_.printer_;
  if (std::optional<std::chrono::steady_clock::time_point> due = printer ? printer->due() : std::nullopt) {
    const auto left = std::max(std::chrono::nanoseconds(0), *due - std::chrono::steady_clock::now());
    timeout = timeout ? std::min(*timeout, left) : left;
  }
  std::vector<int> pipes;
  for (const Slot& slot : slots_) {
    if (slot.status != ReadStatus::kEnd && !slot.input->pending() && !slot.input->regularFile &&
        !slot.input->source->ended()) {
      pipes.push_back(slot.input->fd);
    }
  }
  if (process::MaybeError err = waiter_->wait(pipes, timeout)) return Flow::stopWith(merger_.trouble("follow", *err));
  // A reader gone ends the tool at once, as a write to it would, rather than at the next line.
  if (waiter_->outputGone()) return Flow::stopWith(kStatusOutputGone);
  return Flow::goOn();
}

Flow FollowLoop::startWatching() {
  process::Result<FollowWaiter> waiter = FollowWaiter::create();
  if (!waiter.ok()) return Flow::stopWith(merger_.trouble("follow", waiter.error()));
  waiter_.emplace(std::move(waiter.value()));
  if (merger_.printer_) waiter_->watchOutput(merger_.out_.fd());
  for (const Slot& slot : slots_) {
    const Input& input = *slot.input;
    // A file that appears in place of the one open, or a job file still to come.
    if (input.named) {
      if (process::MaybeError err = waiter_->watchDirectory(directoryOf(input.name))) {
        return Flow::stopWith(merger_.trouble(input.name, *err));
      }
    }
    if (input.pending() || !input.regularFile) continue;
    // Through the descriptor, so that standard input redirected from a file is followed too.
    if (process::MaybeError err = waiter_->watchFile("/proc/self/fd/" + std::to_string(input.fd))) {
      return Flow::stopWith(merger_.trouble(input.name, *err));
    }
  }
  if (options_.pid) {
    if (process::MaybeError err = waiter_->watchProcess(*options_.pid)) {
      return Flow::stopWith(merger_.trouble("--pid", *err));
    }
  }
  // A job.status read from its last lines on (-n) may have its end line before them: that job
  // has ended already.
  for (const Slot& slot : slots_) {
    const Input& input = *slot.input;
    if (slot.origin.stream != StreamKind::kStatus || input.startOffset == 0) continue;
    process::Result<bool> ended = endLineBefore(input.fd, input.startOffset);
    if (!ended.ok()) return Flow::stopWith(merger_.trouble(input.name, ended.error()));
    if (ended.value()) endJob(slot.origin.group);
  }
  return Flow::goOn();
}

Flow FollowLoop::readMore() {
  for (Slot& slot : slots_) {
    if (followed(slot).retiring && slot.status == ReadStatus::kEnd) {
      if (Flow flow = takeReplacement(slot)) return flow;
    }
    if (slot.status != ReadStatus::kMore) continue;
    if (Flow flow = refresh(slot)) return flow;
    if (slot.status != ReadStatus::kMore || slot.input->pending()) continue;
    if (Flow flow = advance(slot)) return flow;
  }
  return Flow::goOn();
}

Flow FollowLoop::showDue(std::optional<std::chrono::nanoseconds>& timeout) {
  timeout.reset();
  Printer* const printer = merger_.printer_;
  while (Slot* slot = merger_.earliest()) {
    const Instant at = Instant::now();
    if (std::optional<Instant> due = dueTime(*slot, at); due && at < *due) {
      timeout = std::chrono::nanoseconds(nanosBetween(*due, at));
      break;
    }
    if (Flow flow = merger_.show(*slot)) return flow;
    if (Flow flow = advance(*slot)) return flow;
    if (std::optional<std::chrono::steady_clock::time_point> due = printer ? printer->due() : std::nullopt;
        due && std::chrono::steady_clock::now() >= *due) {
      printer->pause();
    }
  }
  return Flow::goOn();
}

bool FollowLoop::allEnded() const {
  return std::all_of(slots_.begin(), slots_.end(), [this](const Slot& slot) {
    return slot.status == ReadStatus::kEnd && !followed(slot).retiring;
  });
}

int FollowLoop::run() {
  if (Flow flow = startWatching()) return flow.status();
  for (;;) {
    if (Flow flow = readMore()) return flow.status();
    std::optional<std::chrono::nanoseconds> timeout;
    if (Flow flow = showDue(timeout)) return flow.status();
    if (allEnded()) return merger_.damaged_ ? kStatusDamaged : 0;
    // Once the process (or a directory's job) has ended, every input is read to its end without
    // waiting; a replaced file read to its end is followed by its replacement at once.
    if (waiter_->processEnded() || endedJobToRead() || replacementDue()) continue;
    if (Flow flow = waitForMore(timeout)) return flow.status();
  }
}

}  // namespace viewer
