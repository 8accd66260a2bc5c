#include "viewer/machine_printers.h"

#include <charconv>

namespace viewer {
namespace {

void appendIso(const LineHead& head, OutputBuffer& out) {
  char iso[kIsoLength];
  formatIso(head.stampText(), iso);
  out.append({iso, sizeof iso});
}

}  // namespace

void JsonPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  out_.append("{\"time\":\"");
  appendIso(head, out_);
  out_.append("\",\"stream\":");
  out_.append(origin.jsonStream);
  out_.append(",\"text\":\"");
}

void JsonPrinter::end() {
  jsonText_.finish(out_);
  out_.append("\"}\n");
}

void CriPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  appendIso(head, out_);
  out_.append(origin.stream == StreamKind::kErr ? " stderr F " : " stdout F ");
}

void OtlpPrinter::begin(const LineHead& head, const LineOrigin& origin) {
  if (records_ == 0) {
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
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, nanos);
  (void)ec;
  out_.append("{\"timeUnixNano\":\"");
  out_.append({digits, static_cast<size_t>(end - digits)});
  out_.append("\",\"body\":{\"stringValue\":\"");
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
