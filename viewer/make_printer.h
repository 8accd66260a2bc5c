#pragma once

#include <memory>
#include <vector>

#include "viewer/inputs.h"
#include "viewer/merger.h"
#include "viewer/options.h"
#include "viewer/output/output_buffer.h"
#include "viewer/output/printer.h"

namespace viewer {

/// A printer, and the merge loop that calls it as the type it has.
struct MadePrinter {
  std::unique_ptr<Printer> printer;
  MergeLoop loop = nullptr;

  /// The output of a run that writes with this printer into `buffer`, its own.
  MergeOutput output(OutputBuffer& buffer) const {
    return {.printer = printer.get(), .buffer = &buffer, .loop = loop, .own = true};
  }
};

/// The printer of `settings.format`, writing into `out`.
MadePrinter makePrinter(const PrinterSettings& settings, OutputBuffer& out);

/// The printer settings of a run over `inputs`: what the page is of, the inputs' origins.
PrinterSettings printerSettingsFor(PrinterSettings settings, const Options& options,
                                   const std::vector<std::unique_ptr<Input>>& inputs);

}  // namespace viewer
