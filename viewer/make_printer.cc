#include "viewer/make_printer.h"

#include "viewer/output/html/page.h"
#include "viewer/output/line_printer.h"
#include "viewer/output/machine_printers.h"

namespace viewer {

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
