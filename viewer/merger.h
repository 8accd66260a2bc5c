#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "process/writer.h"
#include "viewer/inputs.h"
#include "viewer/options.h"
#include "viewer/output/output_buffer.h"
#include "viewer/output/printer.h"
#include "viewer/ready_heap.h"
#include "viewer/select/line_view.h"
#include "viewer/select/time_window.h"

namespace viewer {

/// Exit statuses of the tool.
inline constexpr int kStatusDamaged = 1;  ///< some line had no valid stamp
inline constexpr int kStatusTrouble = 2;  ///< an input could not be read, or a usage error
/// Not an exit status: the view's reader has gone (a broken pipe), nothing is reported, and the
/// tool ends by SIGPIPE (see runView). Above the others, so that it outweighs them.
inline constexpr int kStatusOutputGone = 141;

/// How the merged lines are chosen.
struct ShowSettings {
  ViewSettings view;
  TimeWindow window{std::nullopt, std::nullopt};
  uint64_t skip = 0;       ///< the first lines that would be shown are not
  std::vector<std::optional<Instant>> starts;  ///< see LineView::countFrom
  uint64_t countLines = 0;
  size_t remember = 0;  ///< how many of the last lines shown are remembered (see LineView)
  /// The run ends once this many lines were shown (past those skipped).
  uint64_t stopAfter = UINT64_MAX;
  /// A line without a stamp was told of already, by an earlier pass.
  bool damageTold = false;
};

class Merger;

/// The merge of lines not followed, with the printer's calls bound to its type: Merger::mergeAs
/// for that type, chosen where the printer is made (see makePrinter).
using MergeLoop = int (Merger::*)();

/// Where a run's lines go.
struct MergeOutput {
  /// Null: the lines that would be shown are only counted.
  Printer* printer = nullptr;
  /// What the printer writes into.
  OutputBuffer* buffer = nullptr;
  /// Null: the printer is called through its interface.
  MergeLoop loop = nullptr;
  /// The output is the run's own: at its end the printer's warning is told and the buffer
  /// flushed, and a pattern that gave no answer makes it end with kStatusTrouble. Otherwise the
  /// printer and its buffer outlive the run (a page written in passes), which still calls the
  /// printer's `finish`.
  bool own = false;
};

/// What following adds to a merge (see FollowLoop): inputs that grow, and a wait for more.
class Follower {
 public:
  virtual ~Follower() = default;
  /// The run's loop, in place of the merge of what the inputs hold.
  virtual int run() = 0;
  /// Whether the source of input `index` holds all of the input now, so that its end is the
  /// input's end.
  virtual bool sourceComplete(size_t index) const = 0;
  /// The rest of a line of input `index` is still on its way: waits for more.
  virtual Flow awaitRest(size_t index) = 0;
};

/// Merges the lines of open inputs by stamp and writes them.
///
/// Each input's lines keep their own order; of the inputs' current lines the earliest stamp goes
/// first, and of equal stamps the input named first (see ReadyHeap). When following, a Follower
/// runs the merge, deciding when each line's place is certain.
class Merger {
 public:
  Merger(std::vector<std::unique_ptr<Input>>& inputs, const Options& options, ShowSettings show,
         MergeOutput output, process::Writer& err);

  /// Shows every line and gives the exit status: 0, kStatusDamaged, or kStatusTrouble after an
  /// error line on `err`; kStatusOutputGone, with nothing said, when the output's reader has gone.
  int run();
  /// What chose the lines shown, for its counts.
  const LineView& view() const { return view_; }
  /// From now on the run is the follower's (null: the merge of what the inputs hold).
  void followWith(Follower* follower) { follower_ = follower; }

  /// The merge of what the inputs hold, lines shown whole given to the printer as a P: its calls
  /// are bound, and the text printer's written in place, when compiled. Instantiated where the
  /// printer is made (merge_loop.h holds its body).
  template <class P>
  int mergeAs();

 private:
  friend class FollowLoop;

  struct Slot {
    Input* input = nullptr;
    size_t order = 0;  // the input's place on the command line: the first wins a tie
    ReadStatus status = ReadStatus::kMore;
    LineOrigin origin;
  };
  /// The text of a slot's current line, for the view.
  class SlotFeed final : public TextFeed {
   public:
    SlotFeed(Merger& merger, Slot& slot) : merger_(merger), slot_(slot) {}
    Flow next(TextPiece& piece, bool& ended) override { return merger_.nextPiece(slot_, piece, ended); }

   private:
    Merger& merger_;
    Slot& slot_;
  };

  /// Reads the slot's next line head; an error or strict damage ends the run with a status.
  Flow advance(Slot& slot);
  /// Shows (or, outside the time window, skips) the slot's current line.
  Flow show(Slot& slot);
  Flow nextPiece(Slot& slot, TextPiece& piece, bool& ended);
  /// The earliest current line, if any input has one.
  Slot* earliest() { return ready_.empty() ? nullptr : &slots_[ready_.earliest()]; }
  /// Whether the slot's source holds all of its input now, so that the source's end is the
  /// input's end: always unless following.
  bool sourceComplete(const Slot& slot) const {
    return follower_ == nullptr || follower_->sourceComplete(slot.order);
  }
  int trouble(const std::string& name, const process::Error& error);
  void report(const std::string& line);
  /// Warns of the patterns that gave no answer on the slot's line `line`, once per pattern and
  /// input; the run then ends with kStatusTrouble.
  void reportUndecided(const Slot& slot, uint64_t line);

  std::vector<Slot> slots_;
  /// The slots with a current line (status kReady), by order of their place in the merge.
  ReadyHeap ready_;
  const Options& options_;
  OutputBuffer& out_;
  process::Writer& err_;
  Printer* printer_;
  MergeLoop loop_;
  bool ownOutput_;
  uint64_t stopAfter_;
  bool damageTold_;
  LineView view_;
  TimeWindow window_;
  Follower* follower_ = nullptr;
  bool damaged_ = false;
  std::set<std::pair<size_t, size_t>> undecided_;  // (pattern, input) warned of
};

}  // namespace viewer
