/*
 * Maps each name that --output accepts to its OutputFormat by exact, case-sensitive comparison;
 * any other name gives nullopt.
 */
#include "viewer/output/printer.h"

namespace viewer {

std::optional<OutputFormat> outputFormatNamed(std::string_view name) {
  if (name == "text") return OutputFormat::kText;
  if (name == "json") return OutputFormat::kJson;
  if (name == "cri") return OutputFormat::kCri;
  if (name == "otlp") return OutputFormat::kOtlp;
  if (name == "html") return OutputFormat::kHtml;
  return std::nullopt;
}

}  // namespace viewer
