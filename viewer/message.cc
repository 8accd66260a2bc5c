/*
 * Builds one report line for standard error: the tool's prefix, the text with its controls
 * escaped, and a newline.
 */
#include "viewer/message.h"

#include "process/escape.h"

namespace viewer {

std::string messageLine(std::string_view text) {
  std::string line = "chronicle-view: ";
  process::appendEscaped(text, line);
  line += '\n';
  return line;
}

}  // namespace viewer
