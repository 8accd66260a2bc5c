#pragma once

// The body of Merger::mergeAs, for the places that instantiate it: the printer's maker, for each
// printer type it makes, and the merger itself for the printer interface.

#include "viewer/merger.h"

namespace viewer {

template <class P>
int Merger::mergeAs() {
  P* const printer = static_cast<P*>(printer_);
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
      ready_.moveEarliest(head.instant);
    } else if (Flow flow = advance(*slot)) {
      return flow.status();
    }
  }
  return damaged_ ? kStatusDamaged : 0;
}

}  // namespace viewer
