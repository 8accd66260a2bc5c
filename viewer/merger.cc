#include "viewer/merger.h"

#include <errno.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "process/stamp.h"
#include "process/system_error.h"
#include "viewer/input/job_status.h"
#include "viewer/input/tail.h"
#include "viewer/make_printer.h"
#include "viewer/message.h"
#include "viewer/output/line_printer.h"
#include "viewer/output/machine_printers.h"

namespace viewer {
namespace {

bool useMarks(const Options& options, size_t inputs) {
  return options.mark == MarkChoice::kAlways || (options.mark == MarkChoice::kAuto && inputs >= 2);
}

Instant now() {
  const timespec t = process::realtimeNow();
  return {t.tv_sec, static_cast<int32_t>(t.tv_nsec)};
}

/// The parent directory of a file's path, for a watch on files that appear beside it.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

LineOrigin originOf(const Input& input, size_t index) {
  return {input.stream, input.mark, input.jsonStream, input.filePath, index, input.group};
}

}  // namespace

PrinterSettings printerSettingsFor(PrinterSettings settings, const Options& options,
                                   const std::vector<std::unique_ptr<Input>>& inputs) {
  settings.marks = useMarks(options, inputs.size());
  if (settings.format == OutputFormat::kHtml) {
    settings.paths = options.paths;
    for (size_t i = 0; i < inputs.size(); ++i) settings.streams.push_back(originOf(*inputs[i], i));
  }
  return settings;
}

namespace {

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

OutputBuffer& bufferFor(std::optional<OutputBuffer>& own, OutputBuffer* given, process::Writer& out) {
  if (given != nullptr) return *given;
  return own.emplace(out);
}

}  // namespace

Merger::Merger(std::vector<std::unique_ptr<Input>>& inputs, const Options& options, ShowSettings show,
               process::Writer& out, process::Writer& err)
    : options_(options),
      out_(bufferFor(ownOut_, show.sharedOut, out)),
      err_(err),
      ownPrinter_(show.countOnly || show.sharedPrinter != nullptr ? nullptr
                  : show.makePrinter                                 ? show.makePrinter(out_)
                                  : makePrinter(printerSettingsFor(show.printer, options, inputs), out_)),
      printer_(show.countOnly ? nullptr : show.sharedPrinter != nullptr ? show.sharedPrinter : ownPrinter_.get()),
      // The lines skipped count among those shown.
      stopAfter_(show.stopAfter > UINT64_MAX - show.skip ? UINT64_MAX : show.stopAfter + show.skip),
      damageTold_(show.damageTold),
      view_(printer_, std::move(show.view)),
      window_(show.window) {
  view_.skip(show.skip);
  view_.countFrom(std::move(show.starts), show.countLines);
  if (show.remember > 0) view_.rememberLast(show.remember);
  slots_.reserve(inputs.size());
  for (auto& input : inputs) {
    Slot slot{};
    slot.input = input.get();
    slot.order = slots_.size();
    slot.origin = originOf(*input, slots_.size());
    slots_.push_back(slot);
  }
  ready_.reserve(slots_.size());
}

int Merger::run() {
  if (printer_) {
    if (process::MaybeError err = printer_->failure()) return trouble("output", *err);
  }
  const int status = options_.follow ? follow() : merge();
  if (status >= kStatusTrouble) return status;
  view_.finish();
  if (!ownPrinter_) return out_.error() ? trouble("standard output", *out_.error()) : status;
  if (!ownPrinter_->warning().empty()) report("warning: " + ownPrinter_->warning());
  if (process::MaybeError err = out_.flush()) return trouble("standard output", *err);
  // What some line was is unknown, as grep's status tells.
  return undecided_.empty() ? status : kStatusTrouble;
}

bool Merger::sourceCompleteWhenFollowing(const Slot& slot) const {
  // Nothing more is written to a replaced file once it is read to its end, nor to a directory's
  // files once its job has ended.
  if (slot.retiring || slot.jobEnded || (waiter_ && waiter_->processEnded())) return true;
  return !slot.input->pending() && !slot.input->regularFile && slot.input->source->ended();
}

void Merger::report(const std::string& line) {
  // Lines shown so far go first, so the report sits where the trouble was; a reader gone from
  // them ends the view before it.
  if (const process::MaybeError& gone = out_.flush(); gone && gone->brokenPipe) return;
  (void)err_.write(messageLine(line));
}

void Merger::reportUndecided(const Slot& slot, uint64_t line) {
  for (Patterns::Failure& failure : view_.takeUndecided()) {
    if (!undecided_.insert({failure.pattern, slot.order}).second) continue;
    report("warning: " + slot.input->name + ": line " + std::to_string(line) + ": " + failure.text +
           "; the line counts as not matched by it");
  }
}

int Merger::trouble(const std::string& name, const process::Error& error) {
  if (error.brokenPipe) return kStatusOutputGone;
  report(name + ": " + error.text);
  return kStatusTrouble;
}

void Merger::addReady(Slot* slot) {
  const Ready entry(slot->input->reader->head().instant, slot->order, slot);
  size_t at = ready_.size();
  ready_.push_back(entry);
  while (at > 0) {
    const size_t parent = (at - 1) / 2;
    if (!(entry < ready_[parent])) break;
    ready_[at] = ready_[parent];
    at = parent;
  }
  ready_[at] = entry;
}

void Merger::stillEarliest(const Instant& instant) {
  const Ready entry(instant, ready_.front().slot->order, ready_.front().slot);
  // Two inputs, the usual record: the other one's line is the only one to pass. Field by field,
  // so that the new entry goes from registers to its place with no copy through memory.
  if (ready_.size() == 2) {
    Ready& top = ready_[0];
    Ready& other = ready_[1];
    if (other < entry) {
      top = other;
      other.second = entry.second;
      other.rest = entry.rest;
      other.slot = entry.slot;
    } else {
      top.second = entry.second;
      top.rest = entry.rest;
    }
    return;
  }
  siftDown(entry);
}

void Merger::siftDown(const Ready& entry) {
  const size_t count = ready_.size();
  size_t at = 0;
  for (;;) {
    size_t child = 2 * at + 1;
    if (child >= count) break;
    if (child + 1 < count && ready_[child + 1] < ready_[child]) ++child;
    if (!(ready_[child] < entry)) break;
    ready_[at] = ready_[child];
    at = child;
  }
  ready_[at] = entry;
}

void Merger::updateEarliest(const Instant& instant) {
  Ready entry = ready_.front();
  if (entry.slot->status == ReadStatus::kReady) {
    entry = Ready(instant, entry.slot->order, entry.slot);
  } else {
    entry = ready_.back();
    ready_.pop_back();
    if (ready_.empty()) return;
  }
  siftDown(entry);
}

Flow Merger::advance(Slot& slot) {
  RecordReader& reader = *slot.input->reader;
  // Only the earliest of the slots with a current line moves on; the others wait for lines.
  const bool wasReady = slot.status == ReadStatus::kReady;
  {
    process::Result<ReadStatus> r = reader.next(sourceComplete(slot));
    if (!r.ok()) return Flow::stopWith(trouble(slot.input->name, r.error()));
    slot.status = r.value();
  }
  // A pipe that this read found closed is read once more, as ended.
  if (slot.status == ReadStatus::kMore && sourceComplete(slot)) {
    process::Result<ReadStatus> r = reader.next(true);
    if (!r.ok()) return Flow::stopWith(trouble(slot.input->name, r.error()));
    slot.status = r.value();
  }
  if (slot.status == ReadStatus::kMore) slot.caughtUp = true;
  const LineHead& head = reader.head();
  if (wasReady) {
    updateEarliest(head.instant);
  } else if (slot.status == ReadStatus::kReady) {
    addReady(&slot);
  }
  if (slot.status != ReadStatus::kReady) return Flow::goOn();
  if (head.form == LineForm::kDamaged && reader.firstDamagedLine() == head.number) {
    Input& input = *slot.input;
    uint64_t number = head.number;
    if (input.startOffset > 0) {
      // A reader started at a file's last lines numbers them from there.
      if (!input.linesBeforeStart) {
        process::Result<uint64_t> before = linesBefore(input.fd, input.startOffset);
        if (!before.ok()) return Flow::stopWith(trouble(input.name, before.error()));
        input.linesBeforeStart = before.value();
      }
      number += *input.linesBeforeStart;
    }
    const std::string where = input.name + ": line " + std::to_string(number) + " has no valid stamp";
    if (options_.strict) {
      if (!damageTold_) report(where);
      return Flow::stopWith(kStatusDamaged);
    }
    if (!damageTold_) report("warning: " + where);
    damaged_ = true;
  }
  if (options_.follow) {
    const Instant at = now();
    slot.base = std::min(head.instant, at);
    if (slot.caughtUp && head.form != LineForm::kDamaged) {
      const int64_t late = nanosBetween(writtenBy(*slot.input, at), head.instant);
      slot.lateness.observe(late, at);
      lateness_.observe(late, at);
    }
    if (head.form != LineForm::kDamaged) slot.last = head.instant;
    if (slot.origin.stream == StreamKind::kStatus) noteJobEnd(slot);
  }
  return Flow::goOn();
}

void Merger::noteJobEnd(const Slot& slot) {
  const RecordReader& reader = *slot.input->reader;
  const std::string_view ahead = reader.ahead();
  const size_t lf = ahead.find('\n');
  // The end line is the second line; its text, when the buffer holds enough of it, says so too.
  bool end = reader.head().number >= 2;
  if (lf != std::string_view::npos || ahead.size() >= kStatusDecided) end = readStatusLine(ahead.substr(0, lf)).end;
  if (!end) return;
  for (Slot& other : slots_) {
    if (other.origin.group == slot.origin.group) other.jobEnded = true;
  }
}

bool Merger::endedJobToRead() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const Slot& slot) { return slot.jobEnded && slot.status == ReadStatus::kMore; });
}

Flow Merger::watchOpened(Slot& slot) {
  const Input& input = *slot.input;
  // A new file's lines are of another run: the stamps of the old one settle nothing.
  slot.last.reset();
  if (!input.regularFile) return Flow::goOn();
  if (process::MaybeError err = waiter_->watchFile("/proc/self/fd/" + std::to_string(input.fd))) {
    return Flow::stopWith(trouble(input.name, *err));
  }
  return Flow::goOn();
}

Flow Merger::refresh(Slot& slot) {
  Input& input = *slot.input;
  if (input.pending()) {
    process::Result<bool> opened = openIfThere(input, options_);
    if (!opened.ok()) return Flow::stopWith(trouble(input.name, opened.error()));
    if (opened.value()) return watchOpened(slot);
    if (slot.jobEnded || waiter_->processEnded()) slot.status = ReadStatus::kEnd;
    return Flow::goOn();
  }
  if (!input.regularFile || slot.retiring) return Flow::goOn();
  if (Flow flow = noticeReplacement(slot)) return flow;
  if (slot.retiring) return Flow::goOn();
  process::Result<bool> over = input.source->startedOver();
  if (!over.ok()) return Flow::stopWith(trouble(input.name, over.error()));
  if (!over.value()) return Flow::goOn();
  if (process::MaybeError err = input.source->rewind()) return Flow::stopWith(trouble(input.name, *err));
  input.reader = std::make_unique<RecordReader>(*input.source);
  slot.last.reset();
  report(input.name + ": file truncated");
  return Flow::goOn();
}

Flow Merger::noticeReplacement(Slot& slot) {
  if (!slot.input->regularFile || slot.retiring) return Flow::goOn();
  process::Result<bool> replaced = findReplacement(*slot.input);
  if (!replaced.ok()) return Flow::stopWith(trouble(slot.input->name, replaced.error()));
  // What was written to the old file before it was replaced comes first, as with `tail -F`: it
  // is read to its end, its last line whole or not, and then the new one is opened.
  slot.retiring = replaced.value();
  return Flow::goOn();
}

Flow Merger::takeReplacement(Slot& slot) {
  Input& input = *slot.input;
  slot.retiring = false;
  slot.status = ReadStatus::kMore;
  if (process::MaybeError err = viewer::takeReplacement(input, options_)) {
    return Flow::stopWith(trouble(input.name, *err));
  }
  report(input.name + ": file replaced");
  return watchOpened(slot);
}

bool Merger::replacementDue() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const Slot& slot) { return slot.retiring && slot.status == ReadStatus::kEnd; });
}

int64_t Merger::waitFor(const Slot& other, Instant at) const {
  std::optional<int64_t> late = other.lateness.estimate(at);
  if (!late) late = lateness_.estimate(at);
  const int64_t wait = late ? 2 * std::min(*late, kMostWait.count()) + kMargin.count() : kUnknownWait.count();
  return std::clamp(wait, kLeastWait.count(), kMostWait.count());
}

std::optional<Instant> Merger::dueTime(const Slot& slot, Instant at) const {
  if (waiter_->processEnded()) return std::nullopt;
  const Instant stamp = slot.input->reader->head().instant;
  std::optional<Instant> due;
  for (const Slot& other : slots_) {
    if (&other == &slot || other.status != ReadStatus::kMore) continue;
    // The lines still to come of an input are stamped no earlier than its last one.
    if (other.last && (stamp < *other.last || (stamp == *other.last && slot.order < other.order))) continue;
    const Instant until = plusNanos(slot.base, waitFor(other, at));
    if (!due || *due < until) due = until;
  }
  return due;
}

Flow Merger::show(Slot& slot) {
  const LineHead& head = slot.input->reader->head();
  if (!window_.contains(head.instant)) return Flow::goOn();  // the next head skips the text
  SlotFeed feed(*this, slot);
  const uint64_t line = head.number;
  Flow flow = view_.show(head, slot.origin, feed);
  if (view_.undecided()) [[unlikely]] reportUndecided(slot, line);
  if (flow) return flow;
  if (out_.error()) return Flow::stopWith(trouble("standard output", *out_.error()));
  return Flow::goOn();
}

Flow Merger::nextPiece(Slot& slot, TextPiece& piece, bool& ended) {
  RecordReader& reader = *slot.input->reader;
  for (;;) {
    process::Result<ReadStatus> r = reader.text(sourceComplete(slot), piece);
    if (!r.ok()) return Flow::stopWith(trouble(slot.input->name, r.error()));
    if (r.value() == ReadStatus::kMore) {
      // A pipe that this read found closed is read once more, as ended; otherwise the rest of
      // this line is still on its way, and everything waits for it.
      if (!sourceComplete(slot)) {
        if (Flow flow = waitForMore(std::nullopt)) return flow;
        // A file replaced meanwhile gets no more of the line.
        if (Flow flow = noticeReplacement(slot)) return flow;
      }
      continue;
    }
    ended = r.value() == ReadStatus::kEnd;
    return Flow::goOn();
  }
}

int Merger::merge() {
  for (Slot& slot : slots_) {
    if (Flow flow = advance(slot)) return flow.status();
  }
  // Lines shown whole go to the printer as the type it has: its calls are bound, and the text
  // printer's written in place, when compiled.
  if (view_.takesWhole()) {
    if (auto* text = dynamic_cast<LinePrinter*>(printer_)) return mergeShowing(text);
    if (auto* json = dynamic_cast<JsonPrinter*>(printer_)) return mergeShowing(json);
    if (auto* otlp = dynamic_cast<OtlpPrinter*>(printer_)) return mergeShowing(otlp);
  }
  return mergeShowing(printer_);
}

template <class P>
int Merger::mergeShowing(P* printer) {
  // What the short way needs holds for the whole run or not at all.
  const bool whole = printer != nullptr && view_.takesWhole();
  const bool everyTime = window_.empty();
  while (Slot* slot = earliest()) {
    RecordReader& reader = *slot->input->reader;
    const LineHead& head = reader.head();
    // The common line, whole in the buffer and shown (or counted) as it is, goes the short way.
    TextPiece piece;
    if ((everyTime || window_.contains(head.instant)) && reader.wholeText(piece)) {
      if (whole) {
        view_.showWhole(head, slot->origin, piece.bytes, *printer);
      } else {
        view_.showComplete(head, slot->origin, piece.bytes);
      }
      if (view_.undecided()) [[unlikely]] reportUndecided(*slot, head.number);
      if (out_.error()) return trouble("standard output", *out_.error());
    } else if (Flow flow = show(*slot)) {
      return flow.status();
    }
    // A pass that shows only the first lines of a page ends after them.
    if (!whole && view_.shown() >= stopAfter_) [[unlikely]] break;
    if (reader.nextStamped()) {
      stillEarliest(head.instant);
    } else if (Flow flow = advance(*slot)) {
      return flow.status();
    }
  }
  return damaged_ ? kStatusDamaged : 0;
}

Flow Merger::waitForMore(std::optional<std::chrono::nanoseconds> timeout) {
  // Of files the last lines are those before the first wait, even none: a file that appears
  // later, a job's file made after the view began, is wholly new.
  const bool onlyFiles = std::all_of(slots_.begin(), slots_.end(), [](const Slot& slot) {
    return slot.input->pending() || slot.input->regularFile;
  });
  view_.pause(onlyFiles);
  if (process::MaybeError err = out_.flush()) return Flow::stopWith(trouble("standard output", *err));
  // The wait ends in time for what the printer holds back to be written when it is due.
  if (std::optional<std::chrono::steady_clock::time_point> due = printer_ ? printer_->due() : std::nullopt) {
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
  if (process::MaybeError err = waiter_->wait(pipes, timeout)) return Flow::stopWith(trouble("follow", *err));
  // A reader gone ends the tool at once, as a write to it would, rather than at the next line.
  if (waiter_->outputGone()) return Flow::stopWith(kStatusOutputGone);
  return Flow::goOn();
}

Flow Merger::startWatching() {
  process::Result<FollowWaiter> waiter = FollowWaiter::create();
  if (!waiter.ok()) return Flow::stopWith(trouble("follow", waiter.error()));
  waiter_.emplace(std::move(waiter.value()));
  if (printer_) waiter_->watchOutput(out_.fd());
  for (const Slot& slot : slots_) {
    const Input& input = *slot.input;
    // A file that appears in place of the one open, or a job file still to come.
    if (input.named) {
      if (process::MaybeError err = waiter_->watchDirectory(directoryOf(input.name))) {
        return Flow::stopWith(trouble(input.name, *err));
      }
    }
    if (input.pending() || !input.regularFile) continue;
    // Through the descriptor, so that standard input redirected from a file is followed too.
    if (process::MaybeError err = waiter_->watchFile("/proc/self/fd/" + std::to_string(input.fd))) {
      return Flow::stopWith(trouble(input.name, *err));
    }
  }
  if (options_.pid) {
    if (process::MaybeError err = waiter_->watchProcess(*options_.pid)) return Flow::stopWith(trouble("--pid", *err));
  }
  // A job.status read from its last lines on (-n) may have its end line before them: that job
  // has ended already.
  for (const Slot& slot : slots_) {
    const Input& input = *slot.input;
    if (slot.origin.stream != StreamKind::kStatus || input.startOffset == 0) continue;
    process::Result<bool> ended = endLineBefore(input.fd, input.startOffset);
    if (!ended.ok()) return Flow::stopWith(trouble(input.name, ended.error()));
    if (!ended.value()) continue;
    for (Slot& other : slots_) {
      if (other.origin.group == slot.origin.group) other.jobEnded = true;
    }
  }
  return Flow::goOn();
}

Flow Merger::readMore() {
  for (Slot& slot : slots_) {
    if (slot.retiring && slot.status == ReadStatus::kEnd) {
      if (Flow flow = takeReplacement(slot)) return flow;
    }
    if (slot.status != ReadStatus::kMore) continue;
    if (Flow flow = refresh(slot)) return flow;
    if (slot.status != ReadStatus::kMore || slot.input->pending()) continue;
    if (Flow flow = advance(slot)) return flow;
  }
  return Flow::goOn();
}

Flow Merger::showDue(std::optional<std::chrono::nanoseconds>& timeout) {
  timeout.reset();
  while (Slot* slot = earliest()) {
    const Instant at = now();
    if (std::optional<Instant> due = dueTime(*slot, at); due && at < *due) {
      timeout = std::chrono::nanoseconds(nanosBetween(*due, at));
      break;
    }
    if (Flow flow = show(*slot)) return flow;
    if (Flow flow = advance(*slot)) return flow;
    if (std::optional<std::chrono::steady_clock::time_point> due = printer_ ? printer_->due() : std::nullopt;
        due && std::chrono::steady_clock::now() >= *due) {
      printer_->pause();
    }
  }
  return Flow::goOn();
}

bool Merger::allEnded() const {
  return std::all_of(slots_.begin(), slots_.end(),
                     [](const Slot& slot) { return slot.status == ReadStatus::kEnd && !slot.retiring; });
}

int Merger::follow() {
  if (Flow flow = startWatching()) return flow.status();
  for (;;) {
    if (Flow flow = readMore()) return flow.status();
    std::optional<std::chrono::nanoseconds> timeout;
    if (Flow flow = showDue(timeout)) return flow.status();
    if (allEnded()) return damaged_ ? kStatusDamaged : 0;
    // Once the process (or a directory's job) has ended, every input is read to its end without
    // waiting; a replaced file read to its end is followed by its replacement at once.
    if (waiter_->processEnded() || endedJobToRead() || replacementDue()) continue;
    if (Flow flow = waitForMore(timeout)) return flow.status();
  }
}

}  // namespace viewer
