#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/error.h"
#include "viewer/input/line_head.h"
#include "viewer/output/output_buffer.h"
#include "viewer/output/time_column.h"

namespace viewer {

/// Which stream a line came from.
enum class StreamKind {
  kOut,    ///< a directory's job.stdout
  kErr,    ///< a directory's job.stderr
  kStatus, ///< a directory's job.status: how the job started and ended
  kOther,  ///< any other PATH, or standard input
};

/// Where a line shown comes from, as the printers name it.
struct LineOrigin {
  StreamKind stream = StreamKind::kOther;
  std::string_view mark;        ///< "O", "E", "S" ("DIR:O"…), or the PATH as given ("-": standard input)
  std::string_view jsonStream;  ///< "out", "err", "status" ("DIR:out"…) or the PATH, as a JSON string
  /// The file's absolute path as a JSON string, for a directory's file only when several
  /// directories are read; empty for standard input
  std::string_view filePath;
  size_t index = 0;             ///< the input's place among the inputs, from 0
  size_t group = 0;             ///< the place of its PATH on the command line
};

/// The forms of output, as --output names them.
enum class OutputFormat { kText, kJson, kCri, kOtlp, kHtml };

/// The format named `name` ("text", "json", "cri", "otlp", "html").
std::optional<OutputFormat> outputFormatNamed(std::string_view name);

/// Writes the lines shown in one form of output. Each line is given in order as: `begin`, any
/// number of `text` and `match` pieces (the line's bytes as recorded, in order, never its LF),
/// then `end`; `lastText(bytes)` stands for `text(bytes)` followed by `end()`. Between lines
/// come `separator` (a break between context groups), `pause` (the run is about to wait for more
/// input: what is held back must reach the output buffer now) and, once at the very end,
/// `finish`. A printer writes only into the OutputBuffer it was made with, which the caller
/// flushes.
class Printer {
 public:
  virtual ~Printer() = default;

  /// Starts a line: its head (the stamp and the instant) and its origin.
  virtual void begin(const LineHead& head, const LineOrigin& origin) = 0;
  /// A piece of the line's text.
  virtual void text(std::string_view bytes) = 0;
  /// A piece of the line's text that a --grep pattern matched (highlighted where the format can).
  virtual void match(std::string_view bytes) { text(bytes); }
  /// Ends the line.
  virtual void end() = 0;
  /// The last piece of a line's text, and its end.
  virtual void lastText(std::string_view bytes) {
    text(bytes);
    end();
  }
  /// A whole line at once: `begin(head, origin)` followed by `lastText(bytes)`.
  virtual void line(const LineHead& head, const LineOrigin& origin, std::string_view bytes) {
    begin(head, origin);
    lastText(bytes);
  }
  /// Before a line's text is given in pieces, around its matches: all of that text that is
  /// held, so that what its start decides is decided on more than the first piece.
  virtual void heldText(std::string_view) {}
  /// Between two groups of context lines that do not touch.
  virtual void separator() {}
  /// The run waits for more input next, or the moment `due` gave has come.
  virtual void pause() {}
  /// When following: the moment by which `pause` must be called for what the printer holds back
  /// to be written, or nothing.
  virtual std::optional<std::chrono::steady_clock::time_point> due() const { return std::nullopt; }
  /// The run has ended: nothing follows.
  virtual void finish() {}
  /// What keeps the printer from writing anything, asked before the first line.
  virtual process::MaybeError failure() const { return std::nullopt; }
  /// A warning for standard error after `finish` (without the tool's name), or nothing.
  virtual std::string warning() const { return {}; }
};

/// What a printer is made from.
struct PrinterSettings {
  OutputFormat format = OutputFormat::kText;
  TimeFormat time = TimeFormat::kUtc;
  bool marks = false;     ///< text: each line carries its input's mark
  bool color = false;     ///< text: stamps, marks and matches in colour
  bool terminal = false;  ///< text: control bytes escaped for a terminal (see LinePrinter)
  std::vector<std::string> paths;  ///< html: what the page is of, the PATHs as given
  std::vector<LineOrigin> streams; ///< html: every input, in order
};

}  // namespace viewer
