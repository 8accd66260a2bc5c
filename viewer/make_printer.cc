/*
 * Builds the printer for the chosen output format and pairs it with Merger::mergeAs instantiated
 * for that concrete type, so the merge loop calls it through its own type. printerSettingsFor
 * decides whether lines carry marks. For HTML it also adds the paths and each input's origin.
 */
#include "viewer/make_printer.h"

#include <utility>

#include "viewer/merge_loop.h"
#include "viewer/output/html/page.h"
#include "viewer/output/line_printer.h"
#include "viewer/output/machine_printers.h"

namespace viewer {
namespace {

/// A printer of type P made from `args`, with the merge loop bound to P.
template <class P, class... Args>
MadePrinter made(Args&&... args) {
  return {std::make_unique<P>(std::forward<Args>(args)...), &Merger::mergeAs<P>};
}

bool useMarks(const Options& options, size_t inputs) {
  // Under auto, a single input gets no marks, while two or more do.
  return options.mark == MarkChoice::kAlways || (options.mark == MarkChoice::kAuto && inputs >= 2);
}

}  // namespace

MadePrinter makePrinter(const PrinterSettings& settings, OutputBuffer& out) {
  switch (settings.format) {
    case OutputFormat::kText: return made<LinePrinter>(out, settings);
    case OutputFormat::kJson: return made<JsonPrinter>(out);
    case OutputFormat::kCri: return made<CriPrinter>(out);
    case OutputFormat::kOtlp: return made<OtlpPrinter>(out);
    case OutputFormat::kHtml: return made<HtmlPage>(out, settings);
  }
  // A format value outside the listed cases falls back to plain text lines.
  return made<LinePrinter>(out, settings);
}

PrinterSettings printerSettingsFor(PrinterSettings settings, const Options& options,
                                   const std::vector<std::unique_ptr<Input>>& inputs) {
  settings.marks = useMarks(options, inputs.size());
  if (settings.format == OutputFormat::kHtml) {
    settings.paths = options.paths;
    // Origins are indexed by input position, as Merger gives them to its slots.
    for (size_t i = 0; i < inputs.size(); ++i) settings.streams.push_back(originOf(*inputs[i], i));
  }
  return settings;
}

}  // namespace viewer
