#pragma once

namespace process {

/// The version of the tools, set once in the build (the CMake project's version).
inline constexpr const char* kVersion = CHRONICLE_VERSION;

}  // namespace process
