#include "viewer/output/machine_printers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "process/stamp.h"
#include "viewer/input/job_status.h"

namespace viewer {
namespace {

void appendIso(const LineHead& head, OutputBuffer& out) {
  char iso[kIsoLength];
  formatIso(head.stampText(), iso);
  out.append({iso, sizeof iso});
}

/// How many bytes `parts` (string views) take with the ISO time between the first and the second.
template <class Parts>
size_t aroundLength(const Parts& parts) {
  size_t size = kIsoLength;
  for (std::string_view part : parts) size += part.size();
  return size;
}

/// Writes at `at` `parts` with the ISO time of `head` between the first and the second, and
/// gives the end of what it wrote (aroundLength bytes).
template <class Parts>
char* putAround(char* at, const LineHead& head, const Parts& parts) {
  auto part = parts.begin();
  at = put(at, *part);
  formatIso(head.stampText(), at);
  at += kIsoLength;
  for (++part; part != parts.end(); ++part) at = put(at, *part);
  return at;
}

/// Appends `parts` with the ISO time of `head` between the first and the second, in one piece
/// when it fits the buffer: this runs once per line.
template <class Parts>
void appendAround(OutputBuffer& out, const LineHead& head, const Parts& parts) {
  const size_t size = aroundLength(parts);
  if (size > OutputBuffer::kCapacity) {
    auto part = parts.begin();
    out.append(*part++);
    appendIso(head, out);
    for (; part != parts.end(); ++part) out.append(*part);
    return;
  }
  char* const start = out.room(size);
  out.commit(static_cast<size_t>(putAround(start, head, parts) - start));
}

constexpr std::string_view kJsonTime = "{\"time\":\"";
constexpr std::string_view kJsonStream = "\",\"stream\":";
constexpr std::string_view kJsonText = ",\"text\":\"";
constexpr std::string_view kJsonEnd = "\"}\n";

/// The length of a JSON line of `origin` up to its text.
size_t jsonHeadLength(const LineOrigin& origin) {
  return kJsonTime.size() + kIsoLength + kJsonStream.size() + origin.jsonStream.size() + kJsonText.size();
}

/// Writes at `at` a JSON line up to its text, and gives the end of what it wrote. The constant
/// parts become a few moves each.
[[gnu::always_inline]] inline char* putJsonHead(char* at, const LineHead& head, const LineOrigin& origin) {
  at = put(at, kJsonTime);
  formatIso(head.stampText(), at);
  at = put(at + kIsoLength, kJsonStream);
  at = put(at, origin.jsonStream);
  return put(at, kJsonText);
}

}  // namespace

void JsonPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  const size_t length = jsonHeadLength(origin);
  if (length <= OutputBuffer::kCapacity) {
    char* const start = out_.room(length);
    out_.commit(static_cast<size_t>(putJsonHead(start, head, origin) - start));
    return;
  }
  // A path longer than the buffer: the start made apart.
  std::string start(length, '\0');
  putJsonHead(start.data(), head, origin);
  out_.append(start);
}

void JsonPrinter::end() {
  jsonText_.finish(out_);
  out_.append(kJsonEnd);
}

void JsonPrinter::line(const LineHead& head, const LineOrigin& origin, std::string_view bytes) {
  // A text that goes into the string as it is, the common one: the record in one piece, the
  // text looked at as it is copied. Another text is written again the long way.
  const size_t most = jsonHeadLength(origin) + bytes.size() + kJsonEnd.size();
  if (most <= OutputBuffer::kCapacity) {
    char* const start = out_.room(most);
    char* const text = putJsonHead(start, head, origin);
    if (JsonText::copyPlain(bytes, text) == bytes.size()) {
      out_.commit(static_cast<size_t>(put(text + bytes.size(), kJsonEnd) - start));
      return;
    }
  }
  begin(head, origin);
  lastText(bytes);
}

void CriPrinter::writePart(char tag, std::string_view text) {
  const char header[] = {' ', 's', 't', 'd', stderr_ ? 'e' : 'o', stderr_ ? 'r' : 'u', stderr_ ? 'r' : 't', ' ', tag, ' '};
  appendAround(out_, head_, std::array<std::string_view, 4>{"", {header, sizeof header}, text, "\n"});
}

void CriPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  head_ = head;
  stderr_ = origin.stream == StreamKind::kErr;
  part_.clear();
}

std::string_view CriPrinter::writeFollowedParts(std::string_view bytes) {
  // A full part is written once a byte follows it: then it is known to be a "P".
  for (; bytes.size() > kPart; bytes.remove_prefix(kPart)) writePart('P', bytes.substr(0, kPart));
  return bytes;
}

void CriPrinter::text(std::string_view bytes) {
  if (!part_.empty()) {
    const size_t taken = std::min(kPart - part_.size(), bytes.size());
    part_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (bytes.empty()) return;
    writePart('P', part_);
    part_.clear();
  }
  part_.assign(writeFollowedParts(bytes));
}

void CriPrinter::lastText(std::string_view bytes) {
  if (!part_.empty()) {
    text(bytes);
    end();
    return;
  }
  // The text's parts straight from its bytes, none held.
  writePart('F', writeFollowedParts(bytes));
}

void CriPrinter::end() { writePart('F', part_); }

namespace {

constexpr std::string_view kBatchStart =
    "{\"resourceLogs\":[{\"resource\":{},\"scopeLogs\":[{\"scope\":{\"name\":\"chronicle-view\"},\"logRecords\":[";
constexpr std::string_view kBeforeTime = "{\"timeUnixNano\":\"";
constexpr std::string_view kBeforeObserved = "\",\"observedTimeUnixNano\":\"";
constexpr std::string_view kBeforeBody = "\",\"body\":{\"stringValue\":\"";
constexpr size_t kLongestNanos = 20;  // digits of the largest 64-bit number
constexpr size_t kDecimals = 9;
constexpr size_t kRecordStartLength = kBatchStart.size() + kBeforeTime.size() + kLongestNanos +
                                      kBeforeObserved.size() + kLongestNanos + kBeforeBody.size();
// What follows the body's text in a record of a directory's files.
constexpr std::string_view kStdoutEnd =
    "\"},\"attributes\":[{\"key\":\"log.iostream\",\"value\":{\"stringValue\":\"stdout\"}}]}";
constexpr std::string_view kStderrEnd =
    "\"},\"attributes\":[{\"key\":\"log.iostream\",\"value\":{\"stringValue\":\"stderr\"}}]}";

static_assert(kStdoutEnd.size() == kStderrEnd.size());

/// The closing of a record of `origin` after its body's text when it is one of the two above,
/// else empty.
std::string_view recordEnd(const LineOrigin& origin) {
  if (!origin.filePath.empty()) return {};
  switch (origin.stream) {
    case StreamKind::kOut: return kStdoutEnd;
    case StreamKind::kErr: return kStderrEnd;
    case StreamKind::kStatus:
    case StreamKind::kOther: break;
  }
  return {};
}

/// An attribute of a string value, `value` a JSON string with its quotes.
std::string stringAttribute(std::string_view key, std::string_view value) {
  std::string attribute = "{\"key\":\"";
  attribute += key;
  attribute += "\",\"value\":{\"stringValue\":";
  attribute += value;
  attribute += "}}";
  return attribute;
}

}  // namespace

char* OtlpPrinter::nanos(const Instant& instant, char* at) {
  // The second's digits, made once a second, then the stamp's nine decimals. A stamp in the
  // epoch's first second has the decimals' value alone.
  if (instant.seconds > 0 && instant.seconds <= kLastWholeSecond) {
    if (instant.seconds != second_) {
      second_ = instant.seconds;
      secondLength_ = static_cast<size_t>(std::to_chars(secondDigits_, std::end(secondDigits_), second_).ptr - secondDigits_);
    }
    // All of the digits' buffer, a copy of fixed size: what lies past the digits is written over.
    std::memcpy(at, secondDigits_, sizeof secondDigits_);
    return at + secondLength_;
  }
  if (instant.seconds == 0) return std::to_chars(at, at + kLongestNanos, instant.nanos).ptr;
  uint64_t total = 0;
  if (instant.seconds < 0 ||
      __builtin_mul_overflow(static_cast<uint64_t>(instant.seconds), uint64_t{1000000000}, &total) ||
      __builtin_add_overflow(total, static_cast<uint64_t>(instant.nanos), &total)) {
    return nullptr;
  }
  return std::to_chars(at, at + kLongestNanos, total).ptr;
}

char* OtlpPrinter::startRecord(const LineHead& head, char* at) {
  if (records_ == 0) {
    opened_ = std::chrono::steady_clock::now();
    at = put(at, kBatchStart);
  } else {
    *at++ = ',';
  }
  at = put(at, kBeforeTime);
  char* const time = at;
  const Instant& instant = head.instant;
  if (char* end = nanos(instant, at)) {
    at = end;
    if (instant.seconds > 0 && instant.seconds <= kLastWholeSecond) {
      at = put(at, head.stampText().substr(process::kStampLength - kDecimals, kDecimals));
    }
    untimed_ = false;
  } else {
    // OTLP's 0 is an unknown time; the moment it was seen is the observed one.
    *at++ = '0';
    untimed_ = true;
    ++untimedCount_;
    std::memcpy(stamp_, head.stamp, sizeof stamp_);
  }
  const std::string_view timeDigits(time, static_cast<size_t>(at - time));
  at = put(at, kBeforeObserved);
  if (untimed_) {
    const timespec seen = process::realtimeNow();
    at = std::to_chars(at, at + kLongestNanos,
                       static_cast<uint64_t>(seen.tv_sec) * 1000000000 + static_cast<uint64_t>(seen.tv_nsec))
             .ptr;
  } else {
    // Digits in the room just written, copied on: the two never overlap.
    std::memcpy(at, timeDigits.data(), timeDigits.size());
    at += timeDigits.size();
  }
  return put(at, kBeforeBody);
}

void OtlpPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  char* const start = out_.room(kRecordStartLength);
  out_.commit(static_cast<size_t>(startRecord(head, start) - start));
  inLine_ = true;
  attribute_ = untimed_ ? std::string_view() : recordEnd(origin);
  origin_ = &origin;
  keepStatus_ = origin.stream == StreamKind::kStatus;
  statusText_.clear();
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
    if (!untimed_ && JsonText::copyPlain(bytes, text) == bytes.size()) {
      // Either closing, as a copy of fixed size.
      const char* const after = put(text + bytes.size(), {end.data(), kStdoutEnd.size()});
      out_.commit(static_cast<size_t>(after - start));
      recordWritten();
      return;
    }
    if (untimed_) --untimedCount_;  // counted again below
  }
  begin(head, origin);
  lastText(bytes);
}

void OtlpPrinter::end() {
  jsonText_.finish(out_);
  inLine_ = false;
  if (!attribute_.empty()) {
    out_.append(attribute_);
    recordWritten();
    return;
  }
  const LineOrigin& origin = *origin_;
  std::vector<std::string> attributes;
  if (origin.stream == StreamKind::kOut || origin.stream == StreamKind::kErr) {
    attributes.push_back(stringAttribute("log.iostream", origin.stream == StreamKind::kOut ? "\"stdout\"" : "\"stderr\""));
  }
  if (!origin.filePath.empty()) attributes.push_back(stringAttribute("log.file.path", origin.filePath));
  std::string severity;
  if (keepStatus_) {
    const StatusLine status = readStatusLine(statusText_);
    if (status.end && status.exitCode) {
      attributes.push_back("{\"key\":\"process.exit.code\",\"value\":{\"intValue\":\"" +
                           std::to_string(*status.exitCode) + "\"}}");
    }
    if (status.end && status.failed) severity = ",\"severityNumber\":17,\"severityText\":\"ERROR\"";
  }
  if (untimed_) {
    attributes.push_back(stringAttribute("chronicle.stamp", "\"" + std::string(stamp_, sizeof stamp_) + "\""));
  }
  out_.append("\"}");
  out_.append(severity);
  out_.append(",\"attributes\":[");
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (i > 0) out_.append(',');
    out_.append(attributes[i]);
  }
  out_.append("]}");
  recordWritten();
}

std::string OtlpPrinter::warning() const {
  if (untimedCount_ == 0) return {};
  const bool one = untimedCount_ == 1;
  return std::to_string(untimedCount_) + (one ? " stamp" : " stamps") +
         " before 1970 or after 2554 " + (one ? "has" : "have") +
         " no OTLP time (timeUnixNano 0, unknown): the stamp as recorded is in the attribute chronicle.stamp";
}

void OtlpPrinter::closeBatch() {
  if (records_ == 0 || inLine_) return;
  out_.append("]}]}]}\n");
  records_ = 0;
}

}  // namespace viewer
