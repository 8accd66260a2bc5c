/*
 * Quotes each argument for a shell in the lightest form that holds it. An argument is left bare
 * when every byte is in a small safe set, written as $'…' when it carries control bytes, and
 * single-quoted otherwise. shellQuoteCommand joins the quoted arguments with blanks.
 */
#include "process/shell_quote.h"

#include <algorithm>

namespace process {
namespace {

bool standsAsItIs(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

/// The `$'…'` form, for an argument holding control bytes.
std::string ansiCQuoted(std::string_view arg) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "$'";
  for (char c : arg) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      default:
        if (isControl(c)) {
          const auto byte = static_cast<unsigned char>(c);
          // Always two digits: a hex digit that follows cannot be read as part of the escape.
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '\'';
  return out;
}

std::string singleQuoted(std::string_view arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      // A quote cannot occur inside single quotes, so it closes them, adds an escaped quote and
      // reopens them: "it's" becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace

std::string shellQuote(std::string_view arg) {
  // all_of is true for an empty range, so the emptiness check is what makes an empty argument come
  // out as '' instead of as nothing.
  if (!arg.empty() && std::all_of(arg.begin(), arg.end(), standsAsItIs)) return std::string(arg);
  if (std::any_of(arg.begin(), arg.end(), isControl)) return ansiCQuoted(arg);
  return singleQuoted(arg);
}

std::string shellQuoteCommand(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line += ' ';
    line += shellQuote(arg);
  }
  return line;
}

}  // namespace process
