/*
 * Turns a format name into an OutputFormat and builds the matching printer, each writing into the
 * given OutputBuffer. The text printer and the html page take the whole settings; the json, cri
 * and otlp printers take only the buffer.
 */
#include "viewer/printer.h"

#include "viewer/html_page.h"
#include "viewer/line_printer.h"
#include "viewer/machine_printers.h"

namespace viewer {

// Names match exactly, case included; any other name gives nullopt.
std::optional<OutputFormat> outputFormatNamed(std::string_view name) {
  if (name == "text") return OutputFormat::kText;
  if (name == "json") return OutputFormat::kJson;
  if (name == "cri") return OutputFormat::kCri;
  if (name == "otlp") return OutputFormat::kOtlp;
  if (name == "html") return OutputFormat::kHtml;
  return std::nullopt;
}

std::unique_ptr<Printer> makePrinter(const PrinterSettings& settings, OutputBuffer& out) {
  switch (settings.format) {
    case OutputFormat::kText: return std::make_unique<LinePrinter>(out, settings);
    case OutputFormat::kJson: return std::make_unique<JsonPrinter>(out);
    case OutputFormat::kCri: return std::make_unique<CriPrinter>(out);
    case OutputFormat::kOtlp: return std::make_unique<OtlpPrinter>(out);
    case OutputFormat::kHtml: return std::make_unique<HtmlPage>(out, settings);
  }
  return std::make_unique<LinePrinter>(out, settings);
}

}  // namespace viewer
