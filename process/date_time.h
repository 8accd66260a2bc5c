#pragma once

#include <time.h>

namespace process {

/// Length of "YYYY/MM/DD HH:MM:SS".
inline constexpr int kDateTimeLength = 19;

/// Writes `t` as "YYYY/MM/DD HH:MM:SS" into `out` (kDateTimeLength bytes, no terminator).
/// Years outside 0 to 9999 keep their last four digits.
void formatDateTime(const tm& t, char* out);

}  // namespace process
