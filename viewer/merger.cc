#include "viewer/merger.h"

#include <errno.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "process/stamp.h"
#include "process/system_error.h"
#include "viewer/message.h"

namespace viewer {
namespace {

bool useMarks(const Options& options, size_t inputs) {
  return options.mark == MarkChoice::kAlways || (options.mark == MarkChoice::kAuto && inputs >= 2);
}

Instant now() {
  const timespec t = process::realtimeNow();
  return {t.tv_sec, static_cast<int32_t>(t.tv_nsec)};
}

Instant later(Instant t, std::chrono::milliseconds by) {
  const int64_t nanos = t.nanos + by.count() % 1000 * 1000000;
  return {t.seconds + by.count() / 1000 + nanos / 1000000000, static_cast<int32_t>(nanos % 1000000000)};
}

/// Milliseconds from `from` until `to`, rounded up; 0 when `to` has passed.
std::chrono::milliseconds until(Instant to, Instant from) {
  if (to <= from) return std::chrono::milliseconds(0);
  const int64_t nanos = (to.seconds - from.seconds) * 1000000000 + (to.nanos - from.nanos);
  return std::chrono::milliseconds((nanos + 999999) / 1000000);
}

/// A directory's files are marked "O" and "E" and named PATH/job.stdout and PATH/job.stderr; any
/// other input is marked with its PATH as given.
LineOrigin originOf(const Input& input, size_t index) {
  StreamKind stream = StreamKind::kOther;
  if (input.mark == "O" && input.name.ends_with("/job.stdout")) stream = StreamKind::kOut;
  if (input.mark == "E" && input.name.ends_with("/job.stderr")) stream = StreamKind::kErr;
  return {stream, input.mark, input.jsonStream, index};
}

PrinterSettings forInputs(PrinterSettings settings, const Options& options,
                          const std::vector<std::unique_ptr<Input>>& inputs) {
  settings.marks = useMarks(options, inputs.size());
  if (settings.format == OutputFormat::kHtml) {
    settings.paths = options.paths;
    for (size_t i = 0; i < inputs.size(); ++i) settings.streams.push_back(originOf(*inputs[i], i));
  }
  return settings;
}

}  // namespace

Merger::Merger(std::vector<std::unique_ptr<Input>>& inputs, const Options& options, ShowSettings show,
               process::Writer& out, process::Writer& err)
    : options_(options),
      out_(out),
      err_(err),
      printer_(show.countOnly ? nullptr : makePrinter(forInputs(show.printer, options, inputs), out_)),
      view_(printer_.get(), std::move(show.view)),
      window_(show.window) {
  view_.skip(show.skip);
  view_.countFrom(std::move(show.starts), show.countLines);
  slots_.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    slots_.push_back({inputs[i].get(), i, ReadStatus::kMore, Instant{}, originOf(*inputs[i], i)});
  }
  ready_.reserve(slots_.size());
}

int Merger::run() {
  if (printer_) {
    if (process::MaybeError err = printer_->failure()) return trouble("output", *err);
  }
  const int status = options_.follow ? follow() : merge();
  if (status == kStatusTrouble) return status;
  view_.finish();
  if (printer_ && !printer_->warning().empty()) report("warning: " + printer_->warning());
  if (process::MaybeError err = out_.flush()) return trouble("standard output", *err);
  return status;
}

bool Merger::final(const Slot& slot) const {
  if (!options_.follow) return true;
  if (waiter_ && waiter_->processEnded()) return true;
  return !slot.input->regularFile && slot.input->source->ended();
}

void Merger::report(const std::string& line) {
  // Lines shown so far go first, so the report sits where the trouble was.
  (void)out_.flush();
  (void)err_.write(messageLine(line));
}

int Merger::trouble(const std::string& name, const process::Error& error) {
  report(name + ": " + error.text);
  return kStatusTrouble;
}

bool Merger::before(const Slot* a, const Slot* b) {
  const Instant& x = a->input->reader->head().instant;
  const Instant& y = b->input->reader->head().instant;
  return x < y || (x == y && a->order < b->order);
}

void Merger::addReady(Slot* slot) {
  size_t at = ready_.size();
  ready_.push_back(slot);
  while (at > 0) {
    const size_t parent = (at - 1) / 2;
    if (!before(slot, ready_[parent])) break;
    ready_[at] = ready_[parent];
    at = parent;
  }
  ready_[at] = slot;
}

void Merger::updateEarliest() {
  Slot* slot = ready_.front();
  if (slot->status != ReadStatus::kReady) {
    slot = ready_.back();
    ready_.pop_back();
    if (ready_.empty()) return;
  }
  // Down from the top, each step to the earlier child.
  const size_t count = ready_.size();
  size_t at = 0;
  for (;;) {
    size_t child = 2 * at + 1;
    if (child >= count) break;
    if (child + 1 < count && before(ready_[child + 1], ready_[child])) ++child;
    if (!before(ready_[child], slot)) break;
    ready_[at] = ready_[child];
    at = child;
  }
  ready_[at] = slot;
}

std::optional<int> Merger::advance(Slot& slot) {
  RecordReader& reader = *slot.input->reader;
  // Only the earliest of the slots with a current line moves on; the others wait for lines.
  const bool wasReady = slot.status == ReadStatus::kReady;
  process::Result<ReadStatus> r = reader.next(final(slot));
  // A pipe that this read found closed is read once more, as ended.
  if (r.ok() && r.value() == ReadStatus::kMore && final(slot)) r = reader.next(true);
  if (!r.ok()) return trouble(slot.input->name, r.error());
  slot.status = r.value();
  if (wasReady) {
    updateEarliest();
  } else if (slot.status == ReadStatus::kReady) {
    addReady(&slot);
  }
  if (slot.status != ReadStatus::kReady) return std::nullopt;
  const LineHead& head = reader.head();
  if (head.form == LineForm::kDamaged && reader.firstDamagedLine() == head.number) {
    const std::string where = slot.input->name + ": line " + std::to_string(head.number) + " has no valid stamp";
    if (options_.strict) {
      report(where);
      return kStatusDamaged;
    }
    report("warning: " + where);
    damaged_ = true;
  }
  if (options_.follow) slot.deadline = later(std::min(head.instant, now()), kQuietTime);
  return std::nullopt;
}

std::optional<int> Merger::restartIfEmptied(Slot& slot) {
  Input& input = *slot.input;
  struct stat st {};
  if (::fstat(input.fd, &st) != 0) return trouble(input.name, {process::systemErrorText(errno), std::nullopt});
  if (static_cast<uint64_t>(st.st_size) >= input.reader->offset()) return std::nullopt;
  if (::lseek(input.fd, 0, SEEK_SET) < 0) return trouble(input.name, {process::systemErrorText(errno), std::nullopt});
  input.reader = std::make_unique<RecordReader>(*input.source);
  report(input.name + ": file truncated");
  return std::nullopt;
}

std::optional<int> Merger::show(Slot& slot) {
  const LineHead& head = slot.input->reader->head();
  if (!window_.contains(head.instant)) return std::nullopt;  // the next head skips the text
  SlotFeed feed(*this, slot);
  if (std::optional<int> status = view_.show(head, slot.origin, feed)) return status;
  if (out_.error()) return trouble("standard output", *out_.error());
  return std::nullopt;
}

std::optional<int> Merger::nextPiece(Slot& slot, TextPiece& piece, bool& ended) {
  RecordReader& reader = *slot.input->reader;
  for (;;) {
    process::Result<ReadStatus> r = reader.text(final(slot), piece);
    if (!r.ok()) return trouble(slot.input->name, r.error());
    if (r.value() == ReadStatus::kMore) {
      // A pipe that this read found closed is read once more, as ended; otherwise the rest of
      // this line is still on its way, and everything waits for it.
      if (!final(slot)) {
        if (std::optional<int> status = waitForMore(std::nullopt)) return status;
      }
      continue;
    }
    ended = r.value() == ReadStatus::kEnd;
    return std::nullopt;
  }
}

int Merger::merge() {
  for (Slot& slot : slots_) {
    if (std::optional<int> status = advance(slot)) return *status;
  }
  while (Slot* slot = earliest()) {
    if (std::optional<int> status = show(*slot)) return *status;
    if (std::optional<int> status = advance(*slot)) return *status;
  }
  return damaged_ ? kStatusDamaged : 0;
}

std::optional<int> Merger::waitForMore(std::optional<std::chrono::milliseconds> timeout) {
  view_.pause();
  if (process::MaybeError err = out_.flush()) return trouble("standard output", *err);
  std::vector<int> pipes;
  for (const Slot& slot : slots_) {
    if (slot.status != ReadStatus::kEnd && !slot.input->regularFile && !slot.input->source->ended()) {
      pipes.push_back(slot.input->fd);
    }
  }
  if (process::MaybeError err = waiter_->wait(pipes, timeout)) return trouble("follow", *err);
  return std::nullopt;
}

int Merger::follow() {
  process::Result<FollowWaiter> waiter = FollowWaiter::create();
  if (!waiter.ok()) return trouble("follow", waiter.error());
  waiter_.emplace(std::move(waiter.value()));
  for (const Slot& slot : slots_) {
    if (!slot.input->regularFile) continue;
    // Through the descriptor, so that standard input redirected from a file is followed too.
    if (process::MaybeError err = waiter_->watchFile("/proc/self/fd/" + std::to_string(slot.input->fd))) {
      return trouble(slot.input->name, *err);
    }
  }
  if (options_.pid) {
    if (process::MaybeError err = waiter_->watchProcess(*options_.pid)) return trouble("--pid", *err);
  }
  for (;;) {
    for (Slot& slot : slots_) {
      if (slot.status != ReadStatus::kMore) continue;
      if (slot.input->regularFile) {
        if (std::optional<int> status = restartIfEmptied(slot)) return *status;
      }
      if (std::optional<int> status = advance(slot)) return *status;
    }
    std::optional<std::chrono::milliseconds> timeout;
    while (Slot* slot = earliest()) {
      const Instant t = now();
      bool waiting = false;
      for (const Slot& other : slots_) waiting = waiting || (&other != slot && other.status == ReadStatus::kMore);
      if (waiting && t < slot->deadline) {
        timeout = until(slot->deadline, t);
        break;
      }
      if (std::optional<int> status = show(*slot)) return *status;
      if (std::optional<int> status = advance(*slot)) return *status;
    }
    bool ended = true;
    for (const Slot& slot : slots_) ended = ended && slot.status == ReadStatus::kEnd;
    if (ended) return damaged_ ? kStatusDamaged : 0;
    // Once the process has ended, every input is read to its end without waiting.
    if (waiter_->processEnded()) continue;
    if (std::optional<int> status = waitForMore(timeout)) return *status;
  }
}

}  // namespace viewer
