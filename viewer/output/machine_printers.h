#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/output/json_text.h"
#include "viewer/output/output_buffer.h"
#include "viewer/output/printer.h"

namespace viewer {

/// One JSON object per line: {"time":"<RFC 3339>","stream":STREAM,"text":"<TEXT>"} LF, the text
/// as JsonText writes it.
class JsonPrinter final : public Printer {
 public:
  explicit JsonPrinter(OutputBuffer& out) : out_(out) {}
  void begin(const LineHead& head, const LineOrigin& origin) override;
  void text(std::string_view bytes) override { jsonText_.add(bytes, out_); }
  void end() override;
  void line(const LineHead& head, const LineOrigin& origin, std::string_view bytes) override;

 private:
  OutputBuffer& out_;
  JsonText jsonText_;
};

/// The container runtime's log line: "<RFC 3339> stdout|stderr F TEXT" LF, the text as recorded.
/// A directory's job.stderr is "stderr", every other input (job.status too) "stdout". As the
/// runtimes write them, a text longer than kPart bytes is cut into parts of kPart bytes, each a
/// line tagged "P" but the last, tagged "F", all with the line's time.
class CriPrinter final : public Printer {
 public:
  static constexpr size_t kPart = size_t{16} * 1024;

  explicit CriPrinter(OutputBuffer& out) : out_(out) {}
  void begin(const LineHead& head, const LineOrigin& origin) override;
  void text(std::string_view bytes) override;
  void lastText(std::string_view bytes) override;
  void end() override;
  void line(const LineHead& head, const LineOrigin& origin, std::string_view bytes) override {
    begin(head, origin);
    lastText(bytes);
  }

 private:
  /// Writes one part of the current line: its time, stream and `tag`, `text`, LF.
  void writePart(char tag, std::string_view text);
  /// Writes as "P" parts the whole parts of `bytes` that a byte follows, and gives the rest (up
  /// to kPart bytes), which may yet be the line's last part.
  std::string_view writeFollowedParts(std::string_view bytes);

  OutputBuffer& out_;
  LineHead head_;
  bool stderr_ = false;
  std::string part_;  // the line's text not written yet: a part's tag waits for what follows it
};

/// OpenTelemetry logs in the OTLP JSON encoding: one LogsData object per output line, holding up
/// to kBatch log records of one resource and the scope "chronicle-view". Each record has
/// timeUnixNano (the stamp as a decimal string), the body as a stringValue (valid UTF-8, as
/// JsonText writes it) and observedTimeUnixNano, the same, and attributes: log.iostream "stdout" or
/// "stderr" for a directory's job.stdout and job.stderr, log.file.path, the file's absolute path,
/// for other inputs (and for a directory's files when several directories are read). The end line
/// of a job.status carries process.exit.code when it gives one, and severity ERROR when the job
/// failed. A stamp that OTLP's 64-bit nanoseconds since 1970 cannot hold (before 1970, after
/// 2554) has timeUnixNano 0, which OTLP reads as unknown, observedTimeUnixNano the moment it was
/// shown, and the stamp as recorded in the attribute chronicle.stamp; the run then ends with a
/// warning. A batch ends when it is full, at the end, and, when following, at the first pause
/// kBatchTime or more after its first record.
class OtlpPrinter final : public Printer {
 public:
  static constexpr size_t kBatch = 1000;
  static constexpr std::chrono::milliseconds kBatchTime{100};

  explicit OtlpPrinter(OutputBuffer& out) : out_(out) {}
  void begin(const LineHead& head, const LineOrigin& origin) override;
  void text(std::string_view bytes) override {
    if (keepStatus_ && statusText_.size() < kStatusKept) statusText_.append(bytes.substr(0, kStatusKept - statusText_.size()));
    jsonText_.add(bytes, out_);
  }
  void end() override;
  void line(const LineHead& head, const LineOrigin& origin, std::string_view bytes) override;
  void pause() override {
    if (records_ > 0 && std::chrono::steady_clock::now() >= opened_ + kBatchTime) closeBatch();
  }
  std::optional<std::chrono::steady_clock::time_point> due() const override {
    if (records_ == 0) return std::nullopt;
    return opened_ + kBatchTime;
  }
  void finish() override { closeBatch(); }
  std::string warning() const override;

 private:
  /// What is kept of a job.status line's text: enough for its outcome and exit code.
  static constexpr size_t kStatusKept = 64;

  /// Writes at `at` the start of a record up to its body's text (the batch's opening first, or
  /// else a comma) and gives the end of what it wrote (kRecordStartLength bytes at most).
  char* startRecord(const LineHead& head, char* at);
  /// Writes at `at` the stamp's nanoseconds since 1970 and gives the end of what it wrote; null,
  /// having written nothing, when they do not fit 64 bits.
  char* nanos(const Instant& instant, char* at);
  /// A record was written whole: the batch ends when it is full.
  void recordWritten() {
    if (++records_ == kBatch) closeBatch();
  }
  void closeBatch();

  OutputBuffer& out_;
  JsonText jsonText_;
  std::string_view attribute_;  // the closing of the current record after its body, or empty
  const LineOrigin* origin_ = nullptr;  // else the record's origin
  std::string statusText_;      // the first bytes of a job.status line's text (kept only then)
  bool keepStatus_ = false;
  char stamp_[process::kStampLength] = {};  // the stamp of a record that OTLP cannot time
  bool untimed_ = false;
  uint64_t untimedCount_ = 0;
  size_t records_ = 0;          // records in the open batch
  std::chrono::steady_clock::time_point opened_;  // when its first record began
  bool inLine_ = false;
  /// The last second whose every nanosecond fits 64 bits.
  static constexpr int64_t kLastWholeSecond = 18446744072;
  int64_t second_ = 0;      // the second whose digits secondDigits_ holds, when positive
  char secondDigits_[11] = {};  // up to kLastWholeSecond
  size_t secondLength_ = 0;
};

}  // namespace viewer
