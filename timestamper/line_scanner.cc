#include "timestamper/line_scanner.h"

#include <algorithm>
#include <cstring>

namespace timestamper {
namespace {

/// Where the fragment at the start of some text ends.
struct Fragment {
  size_t length = 0;    // the fragment's bytes, its line end excluded
  size_t consumed = 0;  // bytes it uses up, its line end included; 0: not complete yet
  bool isPrefix = false;
};

Fragment nextFragment(std::string_view text) {
  // An empty read may come with a null pointer, which memchr must not be given even for 0 bytes.
  if (text.empty()) return {};
  size_t window = std::min(text.size(), kFragmentLimit);
  if (const void* lf = std::memchr(text.data(), '\n', window)) {
    size_t at = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
    size_t length = at > 0 && text[at - 1] == '\r' ? at - 1 : at;
    return {length, at + 1, false};
  }
  if (text.size() < kFragmentLimit) return {};
  // A CR at the end of a full buffer may begin a CR LF: it starts the next fragment instead.
  size_t length = text[kFragmentLimit - 1] == '\r' ? kFragmentLimit - 1 : kFragmentLimit;
  return {length, length, true};
}

}  // namespace

LineScanner::LineScanner(Clock clock) : clock_(clock) { held_.reserve(kFragmentLimit); }

void LineScanner::feed(std::string_view data, PieceBatch& batch) {
  havePrefix_ = false;
  // Complete the fragment begun by an earlier call, taking only as much as it can hold.
  while (!held_.empty() && !data.empty()) {
    size_t take = std::min(kFragmentLimit - held_.size(), data.size());
    // A byte search in a bounded range, no string: clang-tidy's null-terminator check has once
    // taken it for one.
    if (const void* lf = std::memchr(data.data(), '\n', take)) {  // NOLINT(bugprone-not-null-terminated-result)
      take = static_cast<size_t>(static_cast<const char*>(lf) - data.data()) + 1;
    }
    held_.append(data.substr(0, take));
    data.remove_prefix(take);
    Fragment f = nextFragment(held_);
    if (f.consumed == 0) return;  // all of data taken, the fragment still open
    emit(std::string_view(held_).substr(0, f.length), f.isPrefix, batch);
    held_.erase(0, f.consumed);  // leaves nothing, or the CR held back
  }
  for (Fragment f; (f = nextFragment(data)).consumed != 0; data.remove_prefix(f.consumed)) {
    emit(data.substr(0, f.length), f.isPrefix, batch);
  }
  held_.append(data);
}

void LineScanner::finish(PieceBatch& batch) {
  havePrefix_ = false;
  if (!held_.empty()) {
    emit(held_, false, batch);
    held_.clear();
  } else if (!stamp_) {
    emit({}, false, batch);
  }
}

void LineScanner::emit(std::string_view text, bool isPrefix, PieceBatch& batch) {
  std::string_view prefix;
  if (stamp_) {
    // The lines of one call share its stamp: formatted once, copied for each.
    if (!havePrefix_) {
      formatter_.format(clock_(), prefix_);
      prefix_[process::kStampLength] = ' ';
      havePrefix_ = true;
    }
    prefix = std::string_view(prefix_, sizeof prefix_);
  }
  batch.addPiece(prefix, text, !isPrefix);
  stamp_ = !isPrefix;
}

}  // namespace timestamper
