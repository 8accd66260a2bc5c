#include "viewer/output/line_printer.h"

#include "process/escape.h"
#include "viewer/input/job_status.h"
#include "viewer/output/sgr.h"

namespace viewer {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kMatch = "\x1b[1;31m";
constexpr std::string_view kSeparatorColor = "\x1b[36m";
constexpr std::string_view kErrColor = "\x1b[31m";
// The marks of inputs other than a directory's files, in turn.
constexpr std::string_view kOtherColors[] = {"\x1b[36m", "\x1b[35m", "\x1b[33m", "\x1b[32m", "\x1b[34m"};

std::string_view markColor(const LineOrigin& origin) {
  switch (origin.stream) {
    case StreamKind::kOut: return {};
    case StreamKind::kErr: return kErrColor;
    case StreamKind::kStatus: return kDim;
    case StreamKind::kOther: break;
  }
  return kOtherColors[origin.index % std::size(kOtherColors)];
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

void LinePrinter::begin(const LineHead& head, const LineOrigin& origin) {
  sgrSeen_ = false;
  carried_.clear();
  if (color_) {
    if (showTime_) {
      char time[TimeColumn::kLongest];
      const size_t length = time_.format(head, time);
      out_.append(kDim);
      out_.append({time, length});
      out_.append(kReset);
      out_.append(' ');
    }
    if (marks_) {
      const std::string_view colour = markColor(origin);
      out_.append(colour);
      out_.append(origin.mark);
      if (!colour.empty()) out_.append(kReset);
      out_.append(": ");
    }
    statusColourDue_ = origin.stream == StreamKind::kStatus;
    return;
  }
  // The time, its blank and the mark go straight into the buffer: this runs once per line.
  char* const start = out_.room(headRoom(origin));
  out_.commit(static_cast<size_t>(putHead(head, origin, start) - start));
}

void LinePrinter::match(std::string_view bytes) {
  if (!color_) {
    text(bytes);
    return;
  }
  // A job.status line's colour starts before a match at its start, so that the match's own wins.
  if (statusColourDue_ && !bytes.empty()) colourStatus(bytes);
  // A sequence that a match would finish is none: the match is text.
  escapeCarried();
  out_.append(kMatch);
  text(bytes);
  out_.append(kReset);
  // The job's own colour, cut by the reset, is not restored: the match stands out either way. A
  // job.status line's colour is the view's own, and goes on after the match.
  if (statusColoured_) out_.append(statusColour_);
}

void LinePrinter::colourStatus(std::string_view first) {
  statusColourDue_ = false;
  statusColoured_ = true;
  statusColour_ = readStatusLine(first).failed ? kErrColor : kDim;
  out_.append(statusColour_);
}

void LinePrinter::end() {
  escapeCarried();
  statusColourDue_ = false;
  if (statusColoured_ || sgrSeen_) out_.append(kReset);
  statusColoured_ = false;
  sgrSeen_ = false;
  out_.append('\n');
}

void LinePrinter::separator() {
  if (color_) {
    out_.append(kSeparatorColor);
    out_.append("--");
    out_.append(kReset);
    out_.append('\n');
    return;
  }
  out_.append("--\n");
}

void LinePrinter::escapedRun(std::string_view run) {
  bool plain = true;
  for (const char c : run) {
    const auto byte = static_cast<unsigned char>(c);
    plain = plain && !control(byte) && byte < 0x80;
  }
  if (plain) {
    out_.append(run);
  } else {
    out_.append(process::escapeControls(run));
  }
}

void LinePrinter::escaped(std::string_view bytes) {
  // Between the bytes that pass (TAB, the job's colour sequences) and the sequences dropped, the
  // controls are escaped as in log lines.
  size_t from = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\t') {
      escapedRun(bytes.substr(from, i - from));
      out_.append('\t');
      from = i + 1;
    } else if (c == '\x1b') {
      const Sequence sequence = sequenceAt(bytes.substr(i));
      if (sequence.kind == SequenceKind::kOther) {
        if (!unfinishedSequence(bytes.substr(i))) continue;
        escapedRun(bytes.substr(from, i - from));
        carried_.assign(bytes.substr(i));
        return;
      }
      escapedRun(bytes.substr(from, i - from));
      if (sequence.kind == SequenceKind::kColour) {
        out_.append(bytes.substr(i, sequence.length));
        sgrSeen_ = true;
      }
      i += sequence.length - 1;
      from = i + 1;
    }
  }
  escapedRun(bytes.substr(from));
}

std::string_view LinePrinter::finishCarried(std::string_view bytes) {
  const size_t carried = carried_.size();
  std::string joined = carried_;
  joined.append(bytes.substr(0, kLongestSequence - carried));
  const Sequence sequence = sequenceAt(joined);
  if (sequence.kind != SequenceKind::kOther) {
    carried_.clear();
    if (sequence.kind == SequenceKind::kColour) {
      out_.append(std::string_view(joined).substr(0, sequence.length));
      sgrSeen_ = true;
    }
    return bytes.substr(sequence.length - carried);
  }
  if (joined.size() == carried + bytes.size() && unfinishedSequence(joined)) {
    carried_ = std::move(joined);  // still unfinished, and all of this piece is in it
    return {};
  }
  escapeCarried();
  return bytes;
}

void LinePrinter::escapeCarried() {
  if (carried_.empty()) return;
  escapedRun(carried_);
  carried_.clear();
}

}  // namespace viewer
