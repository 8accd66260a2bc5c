/*
 * LineView decides which lines of the merged timeline reach the printer, numbering each one as it
 * comes. In plain mode, show streams a line's pieces straight through. Otherwise it gathers the
 * line's first bytes and tests the patterns on them. It then shows the line, counts it against -A,
 * or keeps it in the -B ring. Every line printed passes admit first, which counts it, consumes the
 * skip and writes separators. Before a selected line, showHeld drains the ring oldest first, so
 * the context comes before the match.
 */
#include "viewer/line_view.h"

#include <algorithm>
#include <cstring>

namespace viewer {

// The budget is split evenly and clamped to 64..4096 bytes a line: 1048576/100 = 10485 gives 4096,
// and 1048576/100000 = 10 gives 64. Zero lines returns 4096 rather than dividing by zero.
size_t LineView::heldTextLimit(size_t lines) {
  constexpr size_t kFragment = 4096;
  if (lines == 0) return kFragment;
  return std::clamp<size_t>(kHeldBudget / lines, 64, kFragment);
}

// Plain means no step needs the text before deciding, so lines can be streamed without copying.
LineView::LineView(Printer* printer, ViewSettings settings)
    : printer_(printer),
      settings_(std::move(settings)),
      plain_(settings_.patterns.empty() && !settings_.terminal && settings_.before == 0 && settings_.after == 0),
      context_(settings_.before > 0 || settings_.after > 0) {
  // One flat buffer of before × ringLimit_ bytes, where slot i's text starts at i*ringLimit_.
  if (settings_.before > 0) {
    ringLimit_ = heldTextLimit(settings_.before);
    ring_.resize(settings_.before);
    ringText_.resize(settings_.before * ringLimit_);
  }
}

bool LineView::admit(uint64_t index) {
  // Counting comes before the null-printer and skip checks, so skipped and uncounted-output lines
  // still add to shown_.
  ++shown_;
  if (index >= countFrom_) ++shownFrom_;
  if (printer_ == nullptr) return false;
  if (skip_ > 0) {
    --skip_;
    return false;
  }
  if (context_ && printedAny_ && lastShown_ + 1 != index) printer_->separator();
  printedAny_ = true;
  lastShown_ = index;
  return true;
}

std::optional<int> LineView::gather(TextFeed& feed) {
  // Reset for every line so a previous line's rest or completeness cannot leak into this one.
  rest_ = {};
  complete_ = false;
  TextPiece piece;
  bool ended = false;
  if (std::optional<int> status = feed.next(piece, ended)) return status;
  // A single piece that ends the line is looked at in place, without a copy; a line with no piece
  // has empty text.
  if (ended || piece.lineEnded) {
    text_ = ended ? std::string_view() : piece.bytes;
    complete_ = true;
    return std::nullopt;
  }
  // A line in several pieces: its first kHeldText bytes are gathered.
  if (held_.empty()) held_.resize(kHeldText);
  size_t used = 0;
  for (;;) {
    const size_t taken = std::min(piece.bytes.size(), kHeldText - used);
    if (taken > 0) std::memcpy(held_.data() + used, piece.bytes.data(), taken);
    used += taken;
    text_ = {held_.data(), used};
    if (taken < piece.bytes.size()) {
      rest_ = piece.bytes.substr(taken);
      return std::nullopt;
    }
    if (piece.lineEnded) {
      complete_ = true;
      return std::nullopt;
    }
    // The prefix is full exactly at a piece boundary: complete_ stays false with rest_ empty, and
    // show's loop reads the remaining pieces.
    if (used == kHeldText) return std::nullopt;
    if (std::optional<int> status = feed.next(piece, ended)) return status;
    if (ended) {
      complete_ = true;
      return std::nullopt;
    }
  }
}

void LineView::writeText(std::string_view text, bool complete, bool highlight) {
  size_t begin = 0;
  size_t end = text.size();
  if (settings_.terminal) {
    // A terminal shows what the last carriage return left: the frames before it are drawn over.
    if (complete && end > 0 && text[end - 1] == '\r') --end;
    const size_t cr = text.substr(0, end).rfind('\r');
    if (cr != std::string_view::npos) begin = cr + 1;
  }
  if (highlight) {
    size_t from = 0;
    size_t at = begin;
    while (from <= text.size()) {
      std::optional<Span> span = settings_.patterns.next(text, from);
      if (!span) break;
      // An empty match moves the search on by one byte so the loop cannot stall.
      from = span->end > span->begin ? span->end : span->begin + 1;
      const size_t b = std::max(span->begin, at);
      const size_t e = std::min(span->end, end);
      // Matches are clipped to the visible part, so anything before the last CR is never printed.
      if (b >= e) continue;
      printer_->text(text.substr(at, b - at));
      printer_->match(text.substr(b, e - b));
      at = e;
    }
    begin = at;
  }
  printer_->text(text.substr(begin, end - begin));
}

void LineView::hold(const LineHead& head, const LineOrigin& origin, uint64_t index) {
  const size_t slot = (ringStart_ + ringSize_) % ring_.size();
  // A full ring overwrites its oldest line.
  if (ringSize_ == ring_.size()) {
    ringStart_ = (ringStart_ + 1) % ring_.size();
  } else {
    ++ringSize_;
  }
  Held& held = ring_[slot];
  held.head = head;
  held.origin = origin;
  held.index = index;
  held.length = std::min(text_.size(), ringLimit_);
  // A truncated line is not complete, so writeText keeps its trailing CR.
  held.complete = complete_ && held.length == text_.size();
  std::memcpy(ringText_.data() + slot * ringLimit_, text_.data(), held.length);
}

void LineView::showHeld() {
  for (; ringSize_ > 0; --ringSize_, ringStart_ = (ringStart_ + 1) % ring_.size()) {
    const Held& held = ring_[ringStart_];
    if (!admit(held.index)) continue;
    printer_->begin(held.head, held.origin);
    writeText({ringText_.data() + ringStart_ * ringLimit_, held.length}, held.complete, false);
    printer_->end();
  }
}

std::optional<int> LineView::show(const LineHead& head, const LineOrigin& origin, TextFeed& feed) {
  // Every line takes an index, shown or not, so separators see real gaps.
  const uint64_t index = index_++;
  if (plain_) {
    if (!admit(index)) return std::nullopt;  // the next head passes over the text
    printer_->begin(head, origin);
    for (;;) {
      TextPiece piece;
      bool ended = false;
      if (std::optional<int> status = feed.next(piece, ended)) return status;
      if (ended) {
        printer_->end();
        return std::nullopt;
      }
      if (piece.lineEnded) {
        printer_->lastText(piece.bytes);
        return std::nullopt;
      }
      printer_->text(piece.bytes);
    }
  }
  if (std::optional<int> status = gather(feed)) return status;
  // With patterns, a line is selected when its prefix matches, or when it does not under -v.
  const bool selected = settings_.patterns.empty() || settings_.patterns.matches(text_) != settings_.invert;
  if (selected) {
    showHeld();
    afterLeft_ = settings_.after;
  } else if (afterLeft_ > 0) {
    --afterLeft_;
  } else {
    // Lines outside every group are kept only when -B asked for context; otherwise they are passed
    // over.
    if (!ring_.empty()) hold(head, origin, index);
    return std::nullopt;
  }
  if (!admit(index)) return std::nullopt;
  printer_->begin(head, origin);
  // Only selected lines get highlights; context lines and inverted matches are written plain.
  writeText(text_, complete_, selected && settings_.highlight && !settings_.invert);
  if (complete_) {
    printer_->end();
    return std::nullopt;
  }
  if (!rest_.empty()) printer_->text(rest_);
  for (;;) {
    TextPiece piece;
    bool ended = false;
    if (std::optional<int> status = feed.next(piece, ended)) return status;
    if (ended) {
      printer_->end();
      return std::nullopt;
    }
    if (piece.lineEnded) {
      printer_->lastText(piece.bytes);
      return std::nullopt;
    }
    printer_->text(piece.bytes);
  }
}

}  // namespace viewer
