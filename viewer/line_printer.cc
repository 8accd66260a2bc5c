#include "viewer/line_printer.h"

namespace viewer {

void LinePrinter::begin(const LineHead& head, std::string_view mark, std::string_view jsonStream) {
  if (json_) {
    char iso[kIsoLength];
    formatIso(head.stampText(), iso);
    out_.append("{\"time\":\"");
    out_.append({iso, sizeof iso});
    out_.append("\",\"stream\":");
    out_.append(jsonStream);
    out_.append(",\"text\":\"");
    return;
  }
  // The time, its blank and the mark go straight into the buffer: this runs once per line.
  const size_t markLength = marks_ ? mark.size() + 2 : 0;
  char* const start = out_.room(TimeColumn::kLongest + 1 + markLength);
  char* at = start;
  if (showTime_) {
    at += time_.format(head, at);
    *at++ = ' ';
  }
  if (marks_) {
    at = std::copy(mark.begin(), mark.end(), at);
    *at++ = ':';
    *at++ = ' ';
  }
  out_.commit(static_cast<size_t>(at - start));
}

void LinePrinter::end() {
  if (json_) {
    jsonText_.finish(out_);
    out_.append("\"}\n");
  } else {
    out_.append('\n');
  }
}

}  // namespace viewer
