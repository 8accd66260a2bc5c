/*
 * Keeps a ring of line records, each with its own text slot in text_ at slot times limit_; start_
 * is the oldest record.
 */
#include "viewer/select/held_lines.h"

#include <algorithm>
#include <cstring>

namespace viewer {

size_t HeldLines::textLimit(size_t lines) {
  constexpr size_t kFragment = 4096;
  if (lines == 0) return kFragment;
  // For example, 1000 lines give 262144 / 1000 = 262 bytes each, and 20000 lines give 13, raised
  // to 24.
  return std::clamp<size_t>(kBudget / lines, 24, kFragment);
}

void HeldLines::reset(size_t lines) {
  limit_ = textLimit(lines);
  lines_.assign(lines, Line{});
  text_.assign(lines * limit_, '\0');
  start_ = 0;
  size_ = 0;
}

void HeldLines::push(const Line& line, std::string_view text) {
  if (lines_.empty()) return;
  const size_t slot = (start_ + size_) % lines_.size();
  if (size_ == lines_.size()) {
    start_ = (start_ + 1) % lines_.size();
  } else {
    ++size_;
  }
  Line& held = lines_[slot];
  held = line;
  held.length = static_cast<uint32_t>(std::min(text.size(), limit_));
  // A text cut at the limit is never complete.
  held.complete = line.complete && held.length == text.size();
  if (held.length > 0) std::memcpy(text_.data() + slot * limit_, text.data(), held.length);
}

void HeldLines::pop() {
  start_ = (start_ + 1) % lines_.size();
  --size_;
}

}  // namespace viewer
