#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "process/error.h"

namespace sealedexec {

/// Deepest nesting of arrays and objects that a document may have.
inline constexpr size_t kMaxJsonDepth = 10000;

/// Checks that `text` is one JSON value with nothing but JSON white space around it. Numbers are
/// checked by their grammar only; strings may hold bytes that are not UTF-8. The error is a
/// description of the first fault, "unexpected end of JSON input" when the text stops early.
process::MaybeError checkJson(std::string_view text);

/// A cursor over a JSON text. Every reading call checks what it reads and fails with a
/// description of the fault; none reads past the end, whatever the text holds.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  /// The first byte of the next token, after white space; '\0' at the end of the text.
  char peek();
  /// Consumes `c` when it is the next token.
  bool consume(char c);
  /// True when nothing but white space is left.
  bool atEnd();

  /// Reads the string that starts at the next token into `out` (wiping and replacing its content;
  /// `out` grows as reserveWiped grows it). Every byte that is not part of valid UTF-8 and every
  /// lone surrogate escape becomes U+FFFD. Throws std::bad_alloc when `out` cannot grow.
  process::MaybeError readString(std::string& out);
  /// Reads an object key and the ":" after it.
  process::MaybeError readKey(std::string& out);
  /// Skips one value of any kind. `depth` is the nesting the value already stands in.
  process::MaybeError skipValue(size_t depth);

 private:
  process::MaybeError skipScalar();
  process::MaybeError skipNumber();
  process::MaybeError skipLiteral(std::string_view word);
  process::MaybeError readEscape(std::string& out);
  process::MaybeError readHex4(unsigned& value);
  /// After a value inside the containers of `open`: consumes the closings and the next ",".
  /// Sets `done` when the outermost container has closed.
  process::MaybeError afterValue(std::string& open, bool& done);
  void skipSpace();

  std::string_view text_;
  size_t pos_ = 0;
};

/// The reader's fault for byte `c` met while doing `context` ("in a string", ...).
process::Error invalidCharacter(char c, std::string_view context);
/// The fault of a text that stops early.
process::Error unexpectedEnd();

}  // namespace sealedexec
