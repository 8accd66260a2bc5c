#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "process/error.h"

namespace sealedexec {

/// One sealed variable of the input document.
struct EnvironmentValue {
  std::string Name;   ///< the variable's name, used unchanged
  std::string Value;  ///< the sealed value text
};

/// The input document of sealed-exec.
struct Config {
  std::vector<EnvironmentValue> Environment;  ///< in the order they are added
  std::string Stdin;                          ///< what the child reads on its standard input
};

/// Decodes the input document. Keys match a field exactly or else without regard to ASCII case
/// (a long s, U+017F, also stands for the s of "Stdin"); other keys are skipped. null leaves any
/// field unchanged (a null element is an empty one); a repeated key is decoded over its earlier
/// occurrence. A value of the wrong type, a fault of syntax or anything but white space after
/// the document is an error that describes it.
process::Result<Config> decodeConfig(std::string_view text);

}  // namespace sealedexec
