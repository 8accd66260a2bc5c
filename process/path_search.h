#pragma once

#include <string>
#include <string_view>

#include "process/error.h"

namespace process {

/// The file to execute for `program`. A name holding "/" is used unchanged; another is searched
/// for in the ":"-separated directories of `searchPath` (an empty entry is the current directory,
/// an empty or missing PATH holds none), taking the first candidate that exists, is no directory
/// and has an execute bit. An empty name is not searched for; starting it fails. The error for a
/// name that is not found is `exec: "NAME": executable file not found in $PATH`, and for a name
/// that begins with "-" it goes on to say that the tool takes no options but --help and --version.
Result<std::string> findExecutable(std::string_view program, const char* searchPath);

}  // namespace process
