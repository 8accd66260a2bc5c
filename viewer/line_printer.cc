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
  char time[TimeColumn::kLongest];
  if (const size_t length = time_.format(head, time); length > 0) {
    out_.append({time, length});
    out_.append(' ');
  }
  if (marks_) {
    out_.append(mark);
    out_.append(": ");
  }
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
