#include "viewer/diff/masking.h"

#include <stdlib.h>

namespace viewer::diff {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isWord(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

/// How many of `pred` bytes run from `at`.
template <class Pred>
size_t runOf(std::string_view t, size_t at, Pred pred) {
  size_t end = at;
  while (end < t.size() && pred(t[end])) ++end;
  return end - at;
}

/// Whether `count` digits start at `at`.
bool digitsAt(std::string_view t, size_t at, size_t count) {
  return at + count <= t.size() && runOf(t, at, isDigit) >= count;
}

/// The end of a fraction (".123") at `at`, or `at`.
size_t fractionEnd(std::string_view t, size_t at) {
  if (at + 1 < t.size() && (t[at] == '.' || t[at] == ',') && isDigit(t[at + 1])) return at + 1 + runOf(t, at + 1, isDigit);
  return at;
}

/// The end of hh:mm:ss[.frac] at `at` (one or two digits first), or `at`.
size_t clockEnd(std::string_view t, size_t at) {
  const size_t hours = runOf(t, at, isDigit);
  if (hours == 0 || hours > 2) return at;
  size_t i = at + hours;
  for (int part = 0; part < 2; ++part) {
    if (i >= t.size() || t[i] != ':' || !digitsAt(t, i + 1, 2) || digitsAt(t, i + 1, 3)) return at;
    i += 3;
  }
  return fractionEnd(t, i);
}

/// The end of a date (YYYY-MM-DD or YYYY/MM/DD) at `at` with the time and zone that follow it,
/// or `at`.
size_t dateEnd(std::string_view t, size_t at) {
  if (!digitsAt(t, at, 4) || digitsAt(t, at, 5) || at + 10 > t.size()) return at;
  const char sep = t[at + 4];
  if ((sep != '-' && sep != '/') || !digitsAt(t, at + 5, 2) || t[at + 7] != sep || !digitsAt(t, at + 8, 2)) return at;
  size_t i = at + 10;
  if (i + 1 < t.size() && (t[i] == 'T' || t[i] == ' ')) {
    if (const size_t clock = clockEnd(t, i + 1); clock != i + 1) {
      i = clock;
      if (i < t.size() && t[i] == 'Z') {
        ++i;
      } else if (i < t.size() && (t[i] == '+' || t[i] == '-') && digitsAt(t, i + 1, 2)) {
        size_t zone = i + 3;
        if (zone < t.size() && t[zone] == ':') ++zone;
        if (digitsAt(t, zone, 2)) i = zone + 2;
      }
    }
  }
  return i;
}

/// The end of a UUID at `at`, or `at`.
size_t uuidEnd(std::string_view t, size_t at) {
  size_t i = at;
  for (size_t group : {size_t{8}, size_t{4}, size_t{4}, size_t{4}, size_t{12}}) {
    if (i != at) {
      if (i >= t.size() || t[i] != '-') return at;
      ++i;
    }
    if (runOf(t, i, isHex) != group) return at;
    i += group;
  }
  return i < t.size() && isWord(t[i]) ? at : i;
}

/// The end of a unit of time right after a number at `at`, or `at`.
size_t unitEnd(std::string_view t, size_t at) {
  for (std::string_view unit : {"min", "ms", "us", "\xc2\xb5s", "ns", "s", "m", "h"}) {
    if (t.substr(at, unit.size()) == unit) {
      const size_t end = at + unit.size();
      return end < t.size() && isWord(t[end]) ? at : end;
    }
  }
  return at;
}

}  // namespace

process::Result<Masker> Masker::make(bool exact, const std::vector<std::string>& patterns) {
  process::Result<Patterns> compiled = Patterns::compile(patterns, false);
  if (!compiled.ok()) return compiled.error();
  std::vector<std::string> folders = {"/tmp", "/var/tmp"};
  if (const char* tmpdir = ::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/') {
    std::string folder = tmpdir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != "/" && folder != "/tmp" && folder != "/var/tmp") folders.push_back(folder);
  }
  return Masker(exact, std::move(compiled.value()), std::move(folders));
}

void Masker::mask(std::string_view text, std::string& out) {
  out.clear();
  if (!patterns_.empty()) {
    scratch_.clear();
    size_t from = 0;
    while (std::optional<Span> m = patterns_.next(text, from)) {
      scratch_.append(text.substr(from, m->begin - from));
      scratch_ += kMarker;
      // An empty match moves on by a byte, kept.
      from = m->end > m->begin ? m->end : m->end + 1;
      if (m->end == m->begin && m->begin < text.size()) scratch_ += text[m->begin];
      if (from > text.size()) break;
    }
    if (from < text.size()) scratch_.append(text.substr(from));
    text = scratch_;
  }
  if (exact_) {
    out.assign(text);
    return;
  }
  maskBuiltIn(text, out);
}

void Masker::maskBuiltIn(std::string_view t, std::string& out) const {
  size_t copied = 0;  // t[copied, i) is still to be appended as it is
  for (size_t i = 0; i < t.size();) {
    const char c = t[i];
    const bool starts = i == 0 || !isWord(t[i - 1]);
    // Only a digit (within a word too: pid4242), a word's first hex letter or a slash can start
    // a token.
    if (!(isDigit(c) || c == '/' || (starts && isHex(c)))) {
      ++i;
      continue;
    }
    if (isDigit(c) && i > 0 && isDigit(t[i - 1])) {
      ++i;
      continue;
    }
    size_t kept = 0;
    const size_t end = c == '/' ? tempPathEnd(t, i, kept) : tokenEnd(t, i, kept);
    if (end == i) {
      ++i;
      continue;
    }
    // The start of a token that tells what it is stays: a temporary folder, "0x".
    out.append(t.substr(copied, i + kept - copied));
    out += kMarker;
    i = copied = end;
  }
  out.append(t.substr(copied));
}

size_t Masker::tokenEnd(std::string_view t, size_t at, size_t& keptLength) const {
  const bool starts = at == 0 || !isWord(t[at - 1]);
  if (isDigit(t[at])) {
    if (size_t end = dateEnd(t, at); end != at) return end;
    if (size_t end = clockEnd(t, at); end != at) return end;
  }
  if (starts) {
    if (size_t end = uuidEnd(t, at); end != at) return end;
    const bool prefixed = t.substr(at, 2) == "0x" || t.substr(at, 2) == "0X";
    const size_t from = prefixed ? at + 2 : at;
    const size_t hex = runOf(t, from, isHex);
    if (hex >= 8 && (from + hex == t.size() || !isWord(t[from + hex]))) {
      keptLength = from - at;
      return from + hex;
    }
  }
  if (!isDigit(t[at])) return at;
  const size_t whole = at + runOf(t, at, isDigit);
  const size_t number = fractionEnd(t, whole);
  if (size_t end = unitEnd(t, number); end != number) return end;
  if (number != whole || whole - at >= 3) return number;
  return at;
}

size_t Masker::tempPathEnd(std::string_view t, size_t at, size_t& folderLength) const {
  // A path starts the text or follows a blank, a quote, '=', ':' or an opening bracket.
  if (at > 0 && isWord(t[at - 1])) return at;
  if (at > 0 && (t[at - 1] == '.' || t[at - 1] == '-' || t[at - 1] == '/')) return at;
  for (const std::string& folder : tempFolders_) {
    if (t.substr(at, folder.size()) != folder) continue;
    size_t end = at + folder.size();
    // The folder alone is no file of a run.
    if (end == t.size() || t[end] != '/') continue;
    folderLength = folder.size() + (end < t.size() ? 1 : 0);
    static constexpr std::string_view kStops = " \t\"'`,;:()[]{}<>";
    while (end < t.size() && kStops.find(t[end]) == std::string_view::npos) ++end;
    return end;
  }
  return at;
}

}  // namespace viewer::diff
