/*
 * Decides which lines of the merged timeline are shown and writes them to the printer. show reads
 * a line's text from a feed, and showComplete takes it whole. Patterns select lines, inverted when
 * asked; unselected lines wait in before_ as context, and afterLeft_ more pass after a match.
 * admit counts and remembers each shown line, applies skip_, marks gaps with separators and, while
 * the last lines are held, keeps them in last_ for writeLast.
 */
#include "viewer/select/line_view.h"

#include <algorithm>
#include <cstring>

namespace viewer {

namespace {

bool withContext(const ViewSettings& settings) {
  return settings.before > 0 || settings.after > 0 || settings.separators;
}

}  // namespace

// plain_ holds when nothing filters, holds or redraws lines; whole_ also allows patterns when no
// highlight is drawn, either because none is asked or because the selection is inverted.
LineView::LineView(Printer* printer, ViewSettings settings)
    : printer_(printer),
      settings_(std::move(settings)),
      plain_(settings_.patterns.empty() && !settings_.terminal && !withContext(settings_) && !settings_.holdLast),
      whole_(!settings_.terminal && !withContext(settings_) && !settings_.holdLast &&
             (settings_.patterns.empty() || !settings_.highlight || settings_.invert)),
      context_(withContext(settings_)) {
  if (settings_.before > 0) before_.reset(settings_.before);
  if (settings_.holdLast) {
    last_.reset(*settings_.holdLast);
    holdingLast_ = true;
  }
}

bool LineView::admit(const LineHead& head, const LineOrigin& origin, uint64_t index, std::string_view text,
                     bool complete) {
  // Lines are counted and remembered before the printer and skip checks, so lines passed over
  // still count.
  ++shown_;
  if (countFrom_ && index >= *countFrom_) ++shownFrom_;
  if (!remembered_.empty()) {
    // remembered_ is a ring: with 4 slots, a count of 6 writes slot 2.
    ShownLine& line = remembered_[rememberedCount_++ % remembered_.size()];
    line.input = origin.index;
    line.offset = head.offset;
    line.damaged = head.form == LineForm::kDamaged;
    std::memcpy(line.stamp, head.stamp, sizeof line.stamp);
  }
  if (printer_ == nullptr) return false;
  if (skip_ > 0) {
    --skip_;
    return false;
  }
  // A gap in the timeline gets a separator, for example when the last line shown is 5 and this one
  // is 8; the first line printed never gets one.
  const bool separator = context_ && printedAny_ && lastShown_ + 1 != index;
  printedAny_ = true;
  lastShown_ = index;
  if (holdingLast_) {
    last_.push({head, &origin, index, complete, separator, 0}, text);
    return false;
  }
  if (separator) printer_->separator();
  return true;
}

// Oldest first: with 4 slots and a count of 6, slots 2, 3, 0, 1.
std::vector<LineView::ShownLine> LineView::lastShown() const {
  std::vector<ShownLine> lines;
  const uint64_t size = remembered_.size();
  const uint64_t count = std::min<uint64_t>(rememberedCount_, size);
  for (uint64_t i = rememberedCount_ - count; i < rememberedCount_; ++i) lines.push_back(remembered_[i % size]);
  return lines;
}

// True when, for every other input with a known start, all the lines it has before that start
// would go before this one.
bool LineView::certain(const LineHead& head, const LineOrigin& origin) const {
  for (size_t i = 0; i < starts_.size(); ++i) {
    if (i == origin.index || !starts_[i]) continue;
    // The lines input i has before its start are stamped at most there; of equal stamps the
    // input named first goes first.
    if (!(*starts_[i] < head.instant || (*starts_[i] == head.instant && i < origin.index))) return false;
  }
  return true;
}

void LineView::writeLast() {
  // Cleared first so this runs once and lines admitted later go straight to the printer.
  if (!holdingLast_) return;
  holdingLast_ = false;
  // The output starts with a line, never with a separator.
  for (bool first = true; !last_.empty(); last_.pop(), first = false) {
    const HeldLines::Line& line = last_.front();
    if (line.separator && !first) printer_->separator();
    printer_->begin(line.head, *line.origin);
    writeText(last_.frontText(), line.complete, false);
    printer_->end();
  }
}

Flow LineView::gather(TextFeed& feed) {
  rest_ = {};
  complete_ = false;
  TextPiece piece;
  bool ended = false;
  if (Flow flow = feed.next(piece, ended)) return flow;
  // A line in one piece is used in place with no copy; a feed that has ended gives an empty
  // complete text.
  if (ended || piece.lineEnded) {
    text_ = ended ? std::string_view() : piece.bytes;
    complete_ = true;
    return Flow::goOn();
  }
  // A line in several pieces: its first kHeldText bytes are gathered.
  if (held_.empty()) held_.resize(kHeldText);
  size_t used = 0;
  for (;;) {
    const size_t taken = std::min(piece.bytes.size(), kHeldText - used);
    if (taken > 0) std::memcpy(held_.data() + used, piece.bytes.data(), taken);
    used += taken;
    text_ = {held_.data(), used};
    // The piece outran held_: rest_ keeps its untaken bytes for showGathered to print after the
    // held part.
    if (taken < piece.bytes.size()) {
      rest_ = piece.bytes.substr(taken);
      return Flow::goOn();
    }
    if (piece.lineEnded) {
      complete_ = true;
      return Flow::goOn();
    }
    // held_ is full and the line goes on: complete_ stays false and printRest reads the rest.
    if (used == kHeldText) return Flow::goOn();
    if (Flow flow = feed.next(piece, ended)) return flow;
    if (ended) {
      complete_ = true;
      return Flow::goOn();
    }
  }
}

void LineView::writeText(std::string_view text, bool complete, bool highlight) {
  size_t begin = 0;
  size_t end = text.size();
  if (settings_.terminal) {
    // A terminal shows what the last carriage return left: the frames before it are drawn over.
    if (complete && end > 0 && text[end - 1] == '\r') --end;
    // For example, "a\rb\rc" is written from byte 4, as "c"; a complete "ab\r" first loses its
    // last carriage return and keeps "ab".
    const size_t cr = text.substr(0, end).rfind('\r');
    if (cr != std::string_view::npos) begin = cr + 1;
  }
  if (highlight) {
    // The printer gets the whole text first; then each match, clipped to the shown range, goes as
    // a match, with the text before it as plain text.
    printer_->heldText(text);
    size_t from = 0;
    size_t at = begin;
    while (from <= text.size()) {
      std::optional<Span> span = settings_.patterns.next(text, from, !complete);
      if (!span) break;
      // An empty match moves one byte on, so the loop ends.
      from = span->end > span->begin ? span->end : span->begin + 1;
      const size_t b = std::max(span->begin, at);
      const size_t e = std::min(span->end, end);
      if (b >= e) continue;
      printer_->text(text.substr(at, b - at));
      printer_->match(text.substr(b, e - b));
      at = e;
    }
    begin = at;
  }
  printer_->text(text.substr(begin, end - begin));
}

void LineView::showHeld() {
  // Held lines go through admit like any other, so they are counted, may be skipped and get
  // separators.
  for (; !before_.empty(); before_.pop()) {
    const HeldLines::Line& line = before_.front();
    if (!admit(line.head, *line.origin, line.index, before_.frontText(), line.complete)) continue;
    printer_->begin(line.head, *line.origin);
    writeText(before_.frontText(), line.complete, false);
    printer_->end();
  }
}

Flow LineView::show(const LineHead& head, const LineOrigin& origin, TextFeed& feed) {
  const uint64_t index = index_++;
  // countFrom_ is set once, countLines_ lines after the first line whose place is certain.
  if (!countFrom_ && certain(head, origin)) countFrom_ = index + countLines_;
  if (plain_) {
    if (!admit(head, origin, index, {}, false)) return Flow::goOn();  // the next head passes over the text
    printer_->begin(head, origin);
    return printRest(feed);
  }
  if (Flow flow = gather(feed)) return flow;
  return showGathered(head, origin, index, &feed);
}

void LineView::showComplete(const LineHead& head, const LineOrigin& origin, std::string_view text) {
  if (takesWhole()) {
    showWhole(head, origin, text, *printer_);
    return;
  }
  const uint64_t index = index_++;
  if (!countFrom_ && certain(head, origin)) countFrom_ = index + countLines_;
  if (plain_) {
    if (!admit(head, origin, index, {}, false)) return;
    printer_->line(head, origin, text);
    return;
  }
  text_ = text;
  rest_ = {};
  complete_ = true;
  // A complete text never asks the feed for more.
  (void)showGathered(head, origin, index, nullptr);
}

Flow LineView::showGathered(const LineHead& head, const LineOrigin& origin, uint64_t index, TextFeed* feed) {
  // A line is selected when there are no patterns, or when its match result differs from invert.
  const bool selected = settings_.patterns.empty() || selects(text_, complete_) != settings_.invert;
  if (selected) {
    showHeld();
    afterLeft_ = settings_.after;
  } else if (afterLeft_ > 0) {
    --afterLeft_;
  } else {
    // Neither selected nor within the after context: kept as before context, when any is asked.
    if (before_.capacity() > 0) before_.push({head, &origin, index, complete_, false, 0}, text_);
    return Flow::goOn();
  }
  if (!admit(head, origin, index, text_, complete_)) return Flow::goOn();
  const bool highlight = selected && settings_.highlight && !settings_.invert;
  if (complete_ && !highlight && !settings_.terminal) {
    printer_->line(head, origin, text_);
    return Flow::goOn();
  }
  printer_->begin(head, origin);
  writeText(text_, complete_, highlight);
  if (complete_ || feed == nullptr) {  // without a feed, the text is complete
    printer_->end();
    return Flow::goOn();
  }
  if (!rest_.empty()) printer_->text(rest_);
  return printRest(*feed);
}

Flow LineView::printRest(TextFeed& feed) {
  for (;;) {
    TextPiece piece;
    bool ended = false;
    if (Flow flow = feed.next(piece, ended)) return flow;
    if (ended) {
      printer_->end();
      return Flow::goOn();
    }
    if (piece.lineEnded) {
      // The piece that ends the line goes as lastText, which closes the line, so no end call
      // follows.
      printer_->lastText(piece.bytes);
      return Flow::goOn();
    }
    printer_->text(piece.bytes);
  }
}

}  // namespace viewer
