#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "viewer/input/line_head.h"
#include "viewer/output/printer.h"

namespace viewer {

/// The last lines given to it, up to a number fixed at the start, each with its text up to
/// textLimit(lines) bytes: at most a relay's fragment (4096 bytes), and less for many lines so
/// that all of their texts fit in kBudget. A line's origin is not copied: it must outlive the
/// line.
class HeldLines {
 public:
  static constexpr size_t kBudget = size_t{256} * 1024;
  static size_t textLimit(size_t lines);

  struct Line {
    LineHead head;
    const LineOrigin* origin = nullptr;
    uint64_t index = 0;      ///< the line's place in the timeline
    bool complete = false;   ///< the text is the whole of the line's
    bool separator = false;  ///< a separator goes before it
    uint32_t length = 0;
  };

  /// Holds at most `lines` lines from now on, none yet.
  void reset(size_t lines);
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return lines_.size(); }
  /// Holds a line, the oldest dropped when full (all of them when the capacity is 0).
  void push(const Line& line, std::string_view text);
  const Line& front() const { return lines_[start_]; }
  std::string_view frontText() const { return {text_.data() + start_ * limit_, lines_[start_].length}; }
  void pop();

 private:
  std::vector<Line> lines_;
  std::vector<char> text_;
  size_t limit_ = 0;
  size_t start_ = 0;
  size_t size_ = 0;
};

}  // namespace viewer
