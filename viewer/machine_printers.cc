#include "viewer/machine_printers.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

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

void CriPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  appendAround(out_, head, {"", origin.stream == StreamKind::kErr ? " stderr F " : " stdout F "});
}

void OtlpPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  if (records_ == 0) {
    opened_ = std::chrono::steady_clock::now();
    out_.append("{\"resourceLogs\":[{\"resource\":{},\"scopeLogs\":[{\"scope\":{\"name\":\"chronicle-view\"},"
                "\"logRecords\":[");
  } else {
    out_.append(',');
  }
  inLine_ = true;
  // Nanoseconds since the epoch; a stamp before it (none is written so) counts as the epoch.
  uint64_t nanos = 0;
  if (head.instant.seconds >= 0) {
    nanos = static_cast<uint64_t>(head.instant.seconds) * 1000000000u + static_cast<uint64_t>(head.instant.nanos);
  }
  constexpr std::string_view kBefore = "{\"timeUnixNano\":\"";
  constexpr std::string_view kAfter = "\",\"body\":{\"stringValue\":\"";
  char* const start = out_.room(kBefore.size() + 20 + kAfter.size());
  char* at = std::copy(kBefore.begin(), kBefore.end(), start);
  at = std::to_chars(at, at + 20, nanos).ptr;
  at = std::copy(kAfter.begin(), kAfter.end(), at);
  out_.commit(static_cast<size_t>(at - start));
  switch (origin.stream) {
    case StreamKind::kOut:
      attribute_ = "\"},\"attributes\":[{\"key\":\"log.iostream\",\"value\":{\"stringValue\":\"stdout\"}}]}";
      break;
    case StreamKind::kErr:
      attribute_ = "\"},\"attributes\":[{\"key\":\"log.iostream\",\"value\":{\"stringValue\":\"stderr\"}}]}";
      break;
    case StreamKind::kOther:
      attribute_ = {};
      path_ = origin.jsonStream;
      break;
  }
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
