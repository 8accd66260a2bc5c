#pragma once

#include <memory>

#include "viewer/output/output_buffer.h"
#include "viewer/output/printer.h"

namespace viewer {

/// The printer of `settings.format`, writing into `out`.
std::unique_ptr<Printer> makePrinter(const PrinterSettings& settings, OutputBuffer& out);

}  // namespace viewer
