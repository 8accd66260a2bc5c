#pragma once

#include <algorithm>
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
      : out_(out), time_(time), showTime_(time != TimeFormat::kNone), json_(json), marks_(marks && !json) {}

  /// Starts a line of the input marked `mark` (JSON: the JSON string `jsonStream`). A mark is
  /// "O", "E", "-" or a path that opened, so it always fits the output buffer beside the time.
  void begin(const LineHead& head, std::string_view mark, std::string_view jsonStream);
  void text(std::string_view bytes) {
    if (json_) {
      jsonText_.add(bytes, out_);
    } else {
      out_.append(bytes);
    }
  }
  /// The last piece of a line's text, and its end.
  void lastText(std::string_view bytes) {
    if (!json_ && bytes.size() < OutputBuffer::kCapacity) {
      char* at = out_.room(bytes.size() + 1);
      std::copy(bytes.begin(), bytes.end(), at);
      at[bytes.size()] = '\n';
      out_.commit(bytes.size() + 1);
      return;
    }
    text(bytes);
    end();
  }
  void end();

 private:
  OutputBuffer& out_;
  TimeColumn time_;
  bool showTime_;
  bool json_;
  bool marks_;
  JsonText jsonText_;
};

}  // namespace viewer
