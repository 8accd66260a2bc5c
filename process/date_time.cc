/*
 * Writes a broken-down time as fixed-width, zero-padded decimal fields joined by '/', ' ' and ':',
 * each filled from its last digit backwards, with no terminator.
 */
#include "process/date_time.h"

namespace process {
namespace {

char* digits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

}  // namespace

void formatDateTime(const tm& t, char* out) {
  // The remainder keeps the sign of a negative year, so adding 10000 maps it into range: year -5
  // gives -5, then 9995; tm_year 10125 gives 12025, then 2025.
  int year = (t.tm_year + 1900) % 10000;
  if (year < 0) year += 10000;
  out = digits(out, year, 4);
  *out++ = '/';
  out = digits(out, t.tm_mon + 1, 2);
  *out++ = '/';
  out = digits(out, t.tm_mday, 2);
  *out++ = ' ';
  out = digits(out, t.tm_hour, 2);
  *out++ = ':';
  out = digits(out, t.tm_min, 2);
  *out++ = ':';
  digits(out, t.tm_sec, 2);
}

}  // namespace process
