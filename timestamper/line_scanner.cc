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

Fragment nextFragment(const char* text, size_t size) {
  // An empty read may come with a null pointer, which memchr must not be given even for 0 bytes.
  if (size == 0) return {};
  size_t window = std::min(size, kFragmentLimit);
  // A byte search in a bounded range, no string.
  if (const void* lf = std::memchr(text, '\n', window)) {  // NOLINT(bugprone-not-null-terminated-result)
    size_t at = static_cast<size_t>(static_cast<const char*>(lf) - text);
    size_t length = at > 0 && text[at - 1] == '\r' ? at - 1 : at;
    return {length, at + 1, false};
  }
  if (size < kFragmentLimit) return {};
  // A CR at the end of a full buffer may begin a CR LF: it starts the next fragment instead.
  size_t length = text[kFragmentLimit - 1] == '\r' ? kFragmentLimit - 1 : kFragmentLimit;
  return {length, length, true};
}

}  // namespace

size_t LineScanner::feed(std::string_view data, const timespec& stamp, PieceBatch& batch) {
  stamp_ = stamp;
  havePrefix_ = false;
  const char* const begin = data.data();
  const char* at = begin;
  const char* const end = begin + data.size();
  // Complete the fragment begun by an earlier call, taking only as much as it can hold.
  while (!held_.empty() && at != end) {
    if (batch.full()) return static_cast<size_t>(at - begin);
    size_t take = std::min(kFragmentLimit - held_.size(), static_cast<size_t>(end - at));
    if (const void* lf = std::memchr(at, '\n', take)) {  // NOLINT(bugprone-not-null-terminated-result)
      take = static_cast<size_t>(static_cast<const char*>(lf) - at) + 1;
    }
    held_.append(at, take);
    at += take;
    Fragment f = nextFragment(held_.data(), held_.size());
    if (f.consumed == 0) return data.size();  // all of data taken, the fragment still open
    emit(std::string_view(held_).substr(0, f.length), f.isPrefix, batch);
    held_.erase(0, f.consumed);  // leaves nothing, or the CR held back
  }
  // The lines of this read, one search for each line end.
  while (at != end) {
    if (batch.full()) return static_cast<size_t>(at - begin);
    if (lineStart_) at = copyWholeLines(at, end, batch);
    if (at == end || batch.full()) continue;
    const auto left = static_cast<size_t>(end - at);
    Fragment f = nextFragment(at, left);
    if (f.consumed == 0) break;
    emit(std::string_view(at, f.length), f.isPrefix, batch);
    at += f.consumed;
  }
  held_.append(at, static_cast<size_t>(end - at));
  return data.size();
}

const char* LineScanner::copyWholeLines(const char* at, const char* end, PieceBatch& batch) {
  if (!havePrefix_) formatPrefix();
  char prefix[sizeof prefix_];
  std::memcpy(prefix, prefix_, sizeof prefix);
  char* out = batch.fillFrom();
  const char* const limit = batch.limitEnd();
  // Each line is at most a stamp, kFragmentLimit bytes and a LF, well within the batch's slack.
  static_assert(sizeof prefix_ + kFragmentLimit + 1 <= PieceBatch::kSlack);
  while (at != end && out < limit) {
    const size_t window = std::min(static_cast<size_t>(end - at), kFragmentLimit);
    const void* found = std::memchr(at, '\n', window);  // NOLINT(bugprone-not-null-terminated-result)
    if (found == nullptr) break;
    const char* lf = static_cast<const char*>(found);
    size_t length = static_cast<size_t>(lf - at);
    if (length > 0 && lf[-1] == '\r') --length;
    std::memcpy(out, prefix, sizeof prefix);
    std::memcpy(out + sizeof prefix, at, length);
    out[sizeof prefix + length] = '\n';
    out += sizeof prefix + length + 1;
    at = lf + 1;
  }
  batch.filledTo(out);
  return at;
}

void LineScanner::finish(const timespec& stamp, PieceBatch& batch) {
  stamp_ = stamp;
  havePrefix_ = false;
  if (!held_.empty()) {
    emit(held_, false, batch);
    held_.clear();
  } else if (!lineStart_) {
    emit({}, false, batch);
  }
}

void LineScanner::formatPrefix() {
  // The lines of one call share its stamp: formatted once, copied for each.
  formatter_.format(stamp_, prefix_);
  prefix_[process::kStampLength] = ' ';
  havePrefix_ = true;
}

void LineScanner::emit(std::string_view text, bool isPrefix, PieceBatch& batch) {
  std::string_view prefix;
  if (lineStart_) {
    if (!havePrefix_) formatPrefix();
    prefix = std::string_view(prefix_, sizeof prefix_);
  }
  batch.addPiece(prefix, text, !isPrefix);
  lineStart_ = !isPrefix;
}

}  // namespace timestamper
