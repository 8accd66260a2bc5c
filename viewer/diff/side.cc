/*
 * Collects one run's side of a comparison by running the viewer's merge over a single path, with
 * its output thrown away and its printer replaced by a Recorder. For each line the Recorder builds
 * a key from the stream byte and the masked text, appends that key's kind number to side.kinds and
 * adds the line to the side's spool, so both hold the lines in the same order. Once the merge
 * ends, the spool is rewound for reading and the damaged flag and job outcome are filled in.
 */
#include "viewer/diff/side.h"

#include <cstring>

#include "viewer/inputs.h"
#include "viewer/merger.h"
#include "viewer/message.h"
#include "viewer/output/json_text.h"

namespace viewer::diff {
namespace {

/// Drops what the merge would write: the lines go to the recorder instead.
class Discard final : public process::Writer {
 public:
  // Claims every byte written and no error, so the merge goes on as if its output had succeeded.
  process::WriteResult write(std::string_view data) override { return {data.size(), std::nullopt}; }
};

/// The printer that takes a side's lines: each is masked, given its kind and spooled.
class Recorder final : public Printer {
 public:
  Recorder(Side& side, Masker& masker, LineKinds& kinds) : side_(side), masker_(masker), kinds_(kinds) {}

  // A line comes either in pieces (begin, any number of text calls, end) or at once through
  // line(); both forms end in take().
  void begin(const LineHead& head, const LineOrigin& origin) override {
    std::memcpy(line_.stamp, head.stamp, sizeof line_.stamp);
    line_.instant = head.instant;
    line_.stream = static_cast<uint8_t>(origin.stream);
    text_.clear();
  }
  void text(std::string_view bytes) override { text_.append(bytes); }
  void end() override { take(text_); }
  void line(const LineHead& head, const LineOrigin& origin, std::string_view bytes) override {
    begin(head, origin);
    take(bytes);
  }
  const process::MaybeError& error() const { return error_; }

 private:
  void take(std::string_view text) {
    // The stream is part of what is compared: its byte comes first.
    key_.assign(1, static_cast<char>(line_.stream));
    masker_.mask(text, masked_);
    key_.append(masked_);
    side_.kinds.push_back(kinds_.kindOf(key_));
    line_.text = text;
    // Only the first spool error is kept. Later lines still get kinds but are not spooled, and
    // collectSide turns that error into trouble.
    if (!error_) error_ = side_.spool->add(line_);
  }

  Side& side_;
  Masker& masker_;
  LineKinds& kinds_;
  SpooledLine line_;
  std::string text_;
  std::string masked_;
  std::string key_;
  process::MaybeError error_;
};

}  // namespace

std::string_view streamMark(uint8_t stream) {
  // Not a switch: a stream kind added later is a line without a mark here until it has one.
  const auto kind = static_cast<StreamKind>(stream);
  if (kind == StreamKind::kOut) return "O";
  if (kind == StreamKind::kErr) return "E";
  if (kind == StreamKind::kStatus) return "S";
  return "";
}

int collectSide(const std::string& path, const Options& options, const Patterns& patterns, Masker& masker,
                LineKinds& kinds, Side& side, process::Writer& err) {
  side.path = path;
  side.otherStream = jsonString(path);
  process::Result<Spool> spool = Spool::create();
  if (!spool.ok()) {
    (void)err.write(messageLine(spool.error().text));
    return kStatusTrouble;
  }
  side.spool.emplace(std::move(spool.value()));
  // A copy limited to this one path, so that both the inputs and the merge see only this side.
  Options one = options;
  one.paths = {path};
  std::vector<std::string> refused;
  process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(one, refused);
  // Refusals are printed as warnings even when opening still succeeds.
  for (const std::string& refusal : refused) (void)err.write(messageLine("warning: " + refusal));
  if (!inputs.ok()) {
    (void)err.write(messageLine(inputs.error().text));
    return kStatusTrouble;
  }
  ShowSettings show;
  process::Result<Patterns> fresh = patterns.fresh();
  if (!fresh.ok()) {
    (void)err.write(messageLine(fresh.error().text));
    return kStatusTrouble;
  }
  show.view.patterns = std::move(fresh.value());
  show.view.invert = options.invert;
  show.view.before = options.before;
  show.view.after = options.after;
  show.window = TimeWindow(options.since, options.until);
  Discard nowhere;
  OutputBuffer dropped(nowhere);
  Recorder recorder(side, masker, kinds);
  int status = 0;
  {
    Merger merger(inputs.value(), one, std::move(show), {.printer = &recorder, .buffer = &dropped, .own = true}, err);
    status = merger.run();
    // A recorder error is reported only when the merge itself had no trouble, so at most one error
    // line is written.
    if (status != kStatusTrouble && recorder.error()) {
      (void)err.write(messageLine(recorder.error()->text));
      status = kStatusTrouble;
    }
  }
  // On trouble the spool is left unrewound; the caller gets only the status.
  if (status == kStatusTrouble) return status;
  if (process::MaybeError e = side.spool->rewind()) {
    (void)err.write(messageLine(e->text));
    return kStatusTrouble;
  }
  side.damaged = status == kStatusDamaged;
  side.outcome = readJobOutcome(path);
  return status;
}

}  // namespace viewer::diff
