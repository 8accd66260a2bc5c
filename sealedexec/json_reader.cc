/*
 * Checks JSON text without building any tree. JsonReader is a cursor whose peek, consume and atEnd
 * skip white space before looking; readString decodes one string into a caller's buffer; skipValue
 * walks one whole value with an explicit stack of open brackets. skipValue alternates skipScalar,
 * for a leaf, with afterValue, which pops closed containers and consumes the next comma, plus the
 * next key inside an object. checkJson runs skipValue at depth zero and then requires the end of
 * the text; errors are built by invalidCharacter and unexpectedEnd.
 */
#include "sealedexec/json_reader.h"

#include <cstdio>

#include "process/utf8.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

/// The most bytes one step of reading a string appends: a 4-byte UTF-8 sequence.
constexpr size_t kLongestStep = 4;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// "'x'" for a printable ASCII byte, "'\xNN'" for any other, so a report stays one clean line.
std::string quoted(char c) {
  // Quote and backslash go to the hex form too, so the quoted text cannot be misread; e.g. a line
  // feed becomes '\x0a'.
  auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7F && c != '\'' && c != '\\') return std::string("'") + c + "'";
  char buf[8];
  (void)std::snprintf(buf, sizeof buf, "'\\x%02x'", b);
  return buf;
}

// Encodes a code point as 1 to 4 UTF-8 bytes; e.g. 0x1F600 gives F0 9F 98 80. Callers pass at most
// 0xFFFF or a combined surrogate pair, whose largest value is 0x10FFFF.
void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

process::Error invalidCharacter(char c, std::string_view context) {
  return process::errorf("invalid character %s %s", {quoted(c), context});
}

process::Error unexpectedEnd() { return process::errorf("unexpected end of JSON input", {}); }

process::MaybeError checkJson(std::string_view text) {
  JsonReader reader(text);
  if (auto err = reader.skipValue(0)) return err;
  // A second value or a stray byte after the first value is named here rather than reported as an
  // early end.
  if (!reader.atEnd()) return invalidCharacter(reader.peek(), "after the top-level value");
  return std::nullopt;
}

void JsonReader::skipSpace() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    // Only the four JSON white space bytes are skipped; a \v or \f counts as content.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

char JsonReader::peek() {
  skipSpace();
  // A NUL byte in the text also reads as '\0', so callers test atEnd before relying on what peek
  // returns.
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool JsonReader::consume(char c) {
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != c) return false;
  ++pos_;
  return true;
}

bool JsonReader::atEnd() {
  skipSpace();
  return pos_ >= text_.size();
}

process::MaybeError JsonReader::readHex4(unsigned& value) {
  value = 0;
  // pos_ advances only after a digit is accepted, so on an error it still stands on the offending
  // byte.
  for (int i = 0; i < 4; ++i, ++pos_) {
    if (pos_ >= text_.size()) return unexpectedEnd();
    int v = hexValue(text_[pos_]);
    if (v < 0) return invalidCharacter(text_[pos_], "in a \\u escape");
    value = value * 16 + static_cast<unsigned>(v);
  }
  return std::nullopt;
}

process::MaybeError JsonReader::readEscape(std::string& out) {
  // The cursor stands on the byte after the backslash.
  if (pos_ >= text_.size()) return unexpectedEnd();
  // pos_ moves past the escape letter before the dispatch, so readHex4 starts on the first hex
  // digit.
  char c = text_[pos_++];
  switch (c) {
    case '"': case '\\': case '/': out += c; return std::nullopt;
    case 'b': out += '\b'; return std::nullopt;
    case 'f': out += '\f'; return std::nullopt;
    case 'n': out += '\n'; return std::nullopt;
    case 'r': out += '\r'; return std::nullopt;
    case 't': out += '\t'; return std::nullopt;
    case 'u': break;
    default: return invalidCharacter(c, "in a string escape");
  }
  unsigned cp = 0;
  if (auto err = readHex4(cp)) return err;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A high surrogate counts only with a low one escaped right after it; a following escape
    // that is not one is read on its own, as is a lone low surrogate.
    unsigned low = 0;
    JsonReader ahead = *this;
    if (text_.substr(pos_, 2) == "\\u") {
      ahead.pos_ += 2;
      // readHex4 returns no error on success, so the negation means all four digits parsed.
      if (!ahead.readHex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
        pos_ = ahead.pos_;
        appendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
        return std::nullopt;
      }
    }
    out += kReplacement;
  } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
    out += kReplacement;
  } else {
    appendUtf8(out, cp);
  }
  return std::nullopt;
}

process::MaybeError JsonReader::readString(std::string& out) {
  wipe(out);
  // At the end of the text this is an early end; otherwise the byte that is not a quote is named.
  if (!consume('"')) return atEnd() ? unexpectedEnd() : invalidCharacter(peek(), "looking for a string");
  while (pos_ < text_.size()) {
    // The text may be secret (a Stdin, a sealed value): growing must not leave copies of it.
    reserveWiped(out, kLongestStep);
    char c = text_[pos_];
    auto b = static_cast<unsigned char>(c);
    if (c == '"') {
      ++pos_;
      return std::nullopt;
    }
    if (c == '\\') {
      ++pos_;
      if (auto err = readEscape(out)) return err;
    } else if (b < 0x20) {
      return invalidCharacter(c, "in a string");
    } else if (b < 0x80) {
      out += c;
      ++pos_;
    } else if (const process::Utf8Step step = process::decodeUtf8(text_, pos_); step.kind == process::Utf8Kind::kValid) {
      out.append(text_.substr(pos_, step.length));
      pos_ += step.length;
    } else {
      out += kReplacement;
      ++pos_;
    }
  }
  // The text ran out before the closing quote.
  return unexpectedEnd();
}

process::MaybeError JsonReader::readKey(std::string& out) {
  if (atEnd()) return unexpectedEnd();
  if (peek() != '"') return invalidCharacter(peek(), "looking for an object key");
  if (auto err = readString(out)) return err;
  // Checked before consume, so a colon missing at the end of the text reads as an early end.
  if (atEnd()) return unexpectedEnd();
  if (!consume(':')) return invalidCharacter(peek(), "after an object key");
  return std::nullopt;
}

process::MaybeError JsonReader::skipLiteral(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return unexpectedEnd();
    if (text_[pos_] != expected) {
      return invalidCharacter(text_[pos_], "in literal " + std::string(word));
    }
    ++pos_;
  }
  return std::nullopt;
}

process::MaybeError JsonReader::skipNumber() {
  // digits needs at least one digit and consumes the whole run of them.
  auto digits = [&](std::string_view where) -> process::MaybeError {
    if (pos_ >= text_.size()) return unexpectedEnd();
    if (!isDigit(text_[pos_])) return invalidCharacter(text_[pos_], where);
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    return std::nullopt;
  };
  // skipNumber is entered only on '-' or a digit, so text_[pos_] is in range here.
  if (text_[pos_] == '-') ++pos_;
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;  // a leading zero stands alone; what follows it is judged by the caller
  } else if (auto err = digits("in a number")) {
    return err;
  }
  // E.g. -0.5e+3 is read as '-', a lone '0', then ".5", then 'e', '+' and "3".
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (auto err = digits("after the decimal point of a number")) return err;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (auto err = digits("in the exponent of a number")) return err;
  }
  return std::nullopt;
}

process::MaybeError JsonReader::skipScalar() {
  std::string scratch;
  // peek skips white space first, so each case starts on the value's first byte.
  switch (char c = peek()) {
    case '"': {
      process::MaybeError err = readString(scratch);
      wipe(scratch);  // a skipped text may be as secret as a kept one
      return err;
    }
    case 't': return skipLiteral("true");
    case 'f': return skipLiteral("false");
    case 'n': return skipLiteral("null");
    default:
      if (c == '-' || isDigit(c)) return skipNumber();
      return invalidCharacter(c, "looking for the start of a value");
  }
}

process::MaybeError JsonReader::afterValue(std::string& open, bool& done) {
  std::string scratch;
  while (!open.empty()) {
    if (atEnd()) return unexpectedEnd();
    char c = peek();
    // open holds one byte, '{' or '[', for each unclosed container, with the innermost last.
    char closing = open.back() == '{' ? '}' : ']';
    if (c == closing) {
      ++pos_;
      open.pop_back();
      continue;
    }
    if (c != ',') {
      return invalidCharacter(c, open.back() == '{' ? "after an object member" : "after an array element");
    }
    ++pos_;
    // Reading the key after an object's comma here means skipValue always resumes at the start of
    // a value.
    if (open.back() == '{') return readKey(scratch);
    return std::nullopt;
  }
  // Reached once every container has closed, and at once for a scalar at the top level, where open
  // is empty.
  done = true;
  return std::nullopt;
}

process::MaybeError JsonReader::skipValue(size_t depth) {
  // Containers are tracked on a stack of our own, not by recursion, so any depth of input is
  // met with an error rather than a stack overflow.
  std::string open;
  // Receives the object keys that are read, none of which is kept.
  std::string scratch;
  for (bool done = false; !done;) {
    if (atEnd()) return unexpectedEnd();
    char c = peek();
    if (c != '{' && c != '[') {
      if (auto err = skipScalar()) return err;
      if (auto err = afterValue(open, done)) return err;
      continue;
    }
    // depth counts the nesting outside this value; with depth 0, 10000 nested brackets pass and
    // the 10001st fails.
    if (depth + open.size() >= kMaxJsonDepth) {
      return process::errorf("nesting deeper than %s levels", {std::to_string(kMaxJsonDepth)});
    }
    ++pos_;
    open += c;
    // A bracket that ends the text is an early end.
    if (atEnd()) return unexpectedEnd();
    // An empty container closes at once and goes straight to afterValue; otherwise an object reads
    // its first key here and an array loops round to its first element.
    if (consume(c == '{' ? '}' : ']')) {
      open.pop_back();
      if (auto err = afterValue(open, done)) return err;
    } else if (c == '{') {
      if (auto err = readKey(scratch)) return err;
    }
  }
  return std::nullopt;
}

}  // namespace sealedexec
