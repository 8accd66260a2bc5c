#pragma once

#include <string>

namespace process {

/// The system's own description of `errnum`, first letter in lower case ("bad file descriptor").
/// No locale translates it.
std::string systemErrorText(int errnum);

}  // namespace process
