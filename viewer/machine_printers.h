#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "viewer/json_text.h"
#include "viewer/output_buffer.h"
#include "viewer/printer.h"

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
/// A directory's job.stderr is "stderr", every other input "stdout".
class CriPrinter final : public Printer {
 public:
  explicit CriPrinter(OutputBuffer& out) : out_(out) {}
  void begin(const LineHead& head, const LineOrigin& origin) override;
  void text(std::string_view bytes) override { out_.append(bytes); }
  void end() override { out_.append('\n'); }

 private:
  OutputBuffer& out_;
};

/// OpenTelemetry logs in the OTLP JSON encoding: one LogsData object per output line, holding up
/// to kBatch log records of one resource and the scope "chronicle-view". Each record has
/// timeUnixNano (the stamp as a decimal string), the body as a stringValue (valid UTF-8, as
/// JsonText writes it) and one attribute: log.iostream "stdout" or "stderr" for a directory's
/// files, log.file.path PATH for other inputs. A batch ends when it is full, at the end, and,
/// when following, at the first pause kBatchTime or more after its first record.
class OtlpPrinter final : public Printer {
 public:
  static constexpr size_t kBatch = 1000;
  static constexpr std::chrono::milliseconds kBatchTime{100};

  explicit OtlpPrinter(OutputBuffer& out) : out_(out) {}
  void begin(const LineHead& head, const LineOrigin& origin) override;
  void text(std::string_view bytes) override { jsonText_.add(bytes, out_); }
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

 private:
  /// Writes at `at` the start of a record up to its body's text (the batch's opening first, or
  /// else a comma) and gives the end of what it wrote (kRecordStartLength bytes at most).
  char* startRecord(const LineHead& head, char* at);
  void closeBatch();

  OutputBuffer& out_;
  JsonText jsonText_;
  std::string_view attribute_;  // the closing of the current record after its body, or empty
  std::string_view path_;       // else the JSON string of its input's PATH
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
