#include "viewer/merger.h"

#include <string>

#include "viewer/input/tail.h"
#include "viewer/merge_loop.h"
#include "viewer/message.h"

namespace viewer {

Merger::Merger(std::vector<std::unique_ptr<Input>>& inputs, const Options& options, ShowSettings show,
               MergeOutput output, process::Writer& err)
    : options_(options),
      out_(*output.buffer),
      err_(err),
      printer_(output.printer),
      loop_(output.loop != nullptr ? output.loop : &Merger::mergeAs<Printer>),
      ownOutput_(output.own && output.printer != nullptr),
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
  int status = 0;
  if (follower_ != nullptr) {
    status = follower_->run();
  } else {
    for (Slot& slot : slots_) {
      if (Flow flow = advance(slot)) return flow.status();
    }
    status = (this->*loop_)();
  }
  if (status >= kStatusTrouble) return status;
  view_.finish();
  if (!ownOutput_ || printer_ == nullptr) return out_.error() ? trouble("standard output", *out_.error()) : status;
  if (!printer_->warning().empty()) report("warning: " + printer_->warning());
  if (process::MaybeError err = out_.flush()) return trouble("standard output", *err);
  // What some line was is unknown, as grep's status tells.
  return undecided_.empty() ? status : kStatusTrouble;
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
  const LineHead& head = reader.head();
  if (wasReady) {
    if (slot.status == ReadStatus::kReady) {
      ready_.moveEarliest(head.instant);
    } else {
      ready_.removeEarliest();
    }
  } else if (slot.status == ReadStatus::kReady) {
    ready_.add(head.instant, slot.order);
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
  return Flow::goOn();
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
        if (Flow flow = follower_->awaitRest(slot.order)) return flow;
      }
      continue;
    }
    ended = r.value() == ReadStatus::kEnd;
    return Flow::goOn();
  }
}

}  // namespace viewer
