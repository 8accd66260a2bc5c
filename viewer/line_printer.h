#pragma once

#include <string_view>

#include "viewer/json_text.h"
#include "viewer/output_buffer.h"
#include "viewer/record_reader.h"
#include "viewer/time_column.h"

namespace viewer {

/// Writes the lines shown, each in pieces: its start, its text, its end.
///   plain: [TIME " "][MARK ": "]TEXT LF
///   JSON:  {"time":"<RFC 3339>","stream":STREAM,"text":"<TEXT>"} LF
class LinePrinter {
 public:
  /// `marks`: whether plain lines carry their input's mark. JSON lines always name their stream,
  /// and always carry the RFC 3339 time.
  LinePrinter(OutputBuffer& out, TimeFormat time, bool json, bool marks)
      : out_(out), time_(time), json_(json), marks_(marks && !json) {}

  /// Starts a line of the input marked `mark` (JSON: the JSON string `jsonStream`).
  void begin(const LineHead& head, std::string_view mark, std::string_view jsonStream);
  void text(std::string_view bytes) {
    if (json_) {
      jsonText_.add(bytes, out_);
    } else {
      out_.append(bytes);
    }
  }
  void end();

 private:
  OutputBuffer& out_;
  TimeColumn time_;
  bool json_;
  bool marks_;
  JsonText jsonText_;
};

}  // namespace viewer
