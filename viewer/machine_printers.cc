#include "viewer/machine_printers.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace viewer {
namespace {

void appendIso(const LineHead& head, OutputBuffer& out) {
  char iso[kIsoLength];
  formatIso(head.stampText(), iso);
  out.append({iso, sizeof iso});
}

}  // namespace

/// Appends `parts` with the ISO time of `head` between the first and the second, in one piece
/// when it fits the buffer: this runs once per line.
void appendAround(OutputBuffer& out, const LineHead& head, std::initializer_list<std::string_view> parts) {
  size_t size = kIsoLength;
  for (std::string_view part : parts) size += part.size();
  if (size > OutputBuffer::kCapacity) {
    auto part = parts.begin();
    out.append(*part++);
    appendIso(head, out);
    for (; part != parts.end(); ++part) out.append(*part);
    return;
  }
  char* const start = out.room(size);
  char* at = start;
  auto part = parts.begin();
  at = std::copy(part->begin(), part->end(), at);
  formatIso(head.stampText(), at);
  at += kIsoLength;
  for (++part; part != parts.end(); ++part) at = std::copy(part->begin(), part->end(), at);
  out.commit(static_cast<size_t>(at - start));
}

void JsonPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  appendAround(out_, head, {"{\"time\":\"", "\",\"stream\":", origin.jsonStream, ",\"text\":\""});
}

void JsonPrinter::end() {
  jsonText_.finish(out_);
  out_.append("\"}\n");
}

void JsonPrinter::line(const LineHead& head, const LineOrigin& origin, std::string_view bytes) {
  constexpr std::string_view kTime = "{\"time\":\"";
  constexpr std::string_view kStream = "\",\"stream\":";
  constexpr std::string_view kText = ",\"text\":\"";
  constexpr std::string_view kEnd = "\"}\n";
  // A text that goes into the string as it is, the common one: the record in one piece, the
  // text looked at as it is copied. Another text is written again the long way.
  const size_t most = kTime.size() + kIsoLength + kStream.size() + origin.jsonStream.size() + kText.size() +
                      bytes.size() + kEnd.size();
  if (most <= OutputBuffer::kCapacity) {
    char* const start = out_.room(most);
    char* at = put(start, kTime);
    formatIso(head.stampText(), at);
    at = put(at + kIsoLength, kStream);
    at = put(at, origin.jsonStream);
    at = put(at, kText);
    if (JsonText::copyPlain(bytes, at) == bytes.size()) {
      put(at + bytes.size(), kEnd);
      out_.commit(most);
      return;
    }
  }
  begin(head, origin);
  lastText(bytes);
}

void CriPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  appendAround(out_, head, {"", origin.stream == StreamKind::kErr ? " stderr F " : " stdout F "});
}

namespace {

constexpr std::string_view kBatchStart =
    "{\"resourceLogs\":[{\"resource\":{},\"scopeLogs\":[{\"scope\":{\"name\":\"chronicle-view\"},\"logRecords\":[";
constexpr std::string_view kBeforeTime = "{\"timeUnixNano\":\"";
constexpr std::string_view kBeforeBody = "\",\"body\":{\"stringValue\":\"";
constexpr size_t kLongestNanos = 20;  // digits of the largest 64-bit number
constexpr size_t kDecimals = 9;
constexpr size_t kRecordStartLength = kBatchStart.size() + kBeforeTime.size() + kLongestNanos + kBeforeBody.size();
// What follows the body's text in a record of a directory's files.
constexpr std::string_view kStdoutEnd =
    "\"},\"attributes\":[{\"key\":\"log.iostream\",\"value\":{\"stringValue\":\"stdout\"}}]}";
constexpr std::string_view kStderrEnd =
    "\"},\"attributes\":[{\"key\":\"log.iostream\",\"value\":{\"stringValue\":\"stderr\"}}]}";

static_assert(kStdoutEnd.size() == kStderrEnd.size());

/// The closing of a record of `origin` after its body's text, or empty for an input other than
/// a directory's files (whose closing names its PATH).
std::string_view recordEnd(const LineOrigin& origin) {
  switch (origin.stream) {
    case StreamKind::kOut: return kStdoutEnd;
    case StreamKind::kErr: return kStderrEnd;
    case StreamKind::kOther: break;
  }
  return {};
}

}  // namespace

char* OtlpPrinter::startRecord(const LineHead& head, char* at) {
  if (records_ == 0) {
    opened_ = std::chrono::steady_clock::now();
    at = put(at, kBatchStart);
  } else {
    *at++ = ',';
  }
  at = put(at, kBeforeTime);
  // Nanoseconds since the epoch, in 64 bits: the second's digits, made once a second, then the
  // stamp's nine decimals. A stamp in the epoch's first second has the decimals' value alone; one
  // before the epoch counts as the epoch, and one past what 64 bits hold (in the year 2554) as
  // the most they hold. The tools write neither.
  const Instant& instant = head.instant;
  if (instant.seconds > 0 && instant.seconds <= kLastWholeSecond) {
    if (instant.seconds != second_) {
      second_ = instant.seconds;
      secondLength_ = static_cast<size_t>(std::to_chars(secondDigits_, std::end(secondDigits_), second_).ptr - secondDigits_);
    }
    // All of the digits' buffer, a copy of fixed size: what lies past the digits is written over.
    std::memcpy(at, secondDigits_, sizeof secondDigits_);
    at = put(at + secondLength_, head.stampText().substr(process::kStampLength - kDecimals, kDecimals));
  } else if (instant.seconds > kLastWholeSecond) {
    uint64_t nanos = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(instant.seconds), uint64_t{1000000000}, &nanos) ||
        __builtin_add_overflow(nanos, static_cast<uint64_t>(instant.nanos), &nanos)) {
      nanos = std::numeric_limits<uint64_t>::max();
    }
    at = std::to_chars(at, at + kLongestNanos, nanos).ptr;
  } else {
    at = std::to_chars(at, at + kLongestNanos, instant.seconds == 0 ? instant.nanos : 0).ptr;
  }
  return put(at, kBeforeBody);
}

void OtlpPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  char* const start = out_.room(kRecordStartLength);
  out_.commit(static_cast<size_t>(startRecord(head, start) - start));
  inLine_ = true;
  attribute_ = recordEnd(origin);
  path_ = origin.jsonStream;
}

void OtlpPrinter::line(const LineHead& head, const LineOrigin& origin, std::string_view bytes) {
  // A directory's line whose text goes into the string as it is, the common one: the record in
  // one piece, the text looked at as it is copied. Another line is written again the long way
  // (what startRecord changed, it changes alike again).
  const std::string_view end = recordEnd(origin);
  const size_t most = kRecordStartLength + bytes.size() + end.size();
  if (!end.empty() && most <= OutputBuffer::kCapacity) {
    char* const start = out_.room(most);
    char* const text = startRecord(head, start);
    if (JsonText::copyPlain(bytes, text) == bytes.size()) {
      // Either closing, as a copy of fixed size.
      const char* const after = put(text + bytes.size(), {end.data(), kStdoutEnd.size()});
      out_.commit(static_cast<size_t>(after - start));
      if (++records_ == kBatch) closeBatch();
      return;
    }
  }
  begin(head, origin);
  lastText(bytes);
}

void OtlpPrinter::end() {
  jsonText_.finish(out_);
  if (!attribute_.empty()) {
    out_.append(attribute_);
  } else {
    out_.append("\"},\"attributes\":[{\"key\":\"log.file.path\",\"value\":{\"stringValue\":");
    out_.append(path_);
    out_.append("}}]}");
  }
  inLine_ = false;
  if (++records_ == kBatch) closeBatch();
}

void OtlpPrinter::closeBatch() {
  if (records_ == 0 || inLine_) return;
  out_.append("]}]}]}\n");
  records_ = 0;
}

}  // namespace viewer
