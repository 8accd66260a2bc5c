#pragma once

#include <string>
#include <string_view>

#include "process/error.h"

namespace process {

/// The system's own description of `errnum`, first letter in lower case ("bad file descriptor").
/// No locale translates it.
std::string systemErrorText(int errnum);

/// The error of a failed system call: "CALL: system text" ("write /dev/stdout: broken pipe"), or
/// the system's text alone when `call` is empty, for a caller that names the action itself.
Error systemError(std::string_view call, int errnum);

}  // namespace process
