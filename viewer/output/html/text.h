#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "viewer/output/output_buffer.h"

namespace viewer {

/// A colour of the job's own colour sequences.
struct TextColour {
  enum Kind : uint8_t { kDefault, kPalette, kRgb };
  Kind kind = kDefault;
  uint32_t value = 0;  ///< kPalette: 0 to 255; kRgb: 0xRRGGBB

  bool operator==(const TextColour&) const = default;
};

/// The look that the colour sequences (SGR, `ESC [ … m`) have set so far.
struct TextStyle {
  enum Flag : unsigned { kBold = 1, kDim = 2, kItalic = 4, kUnderline = 8, kInverse = 16, kStrike = 32 };
  unsigned flags = 0;
  TextColour fg;
  TextColour bg;

  bool operator==(const TextStyle&) const = default;
  bool plain() const { return *this == TextStyle{}; }
};

/// Applies the parameters of one SGR sequence ("1;31", "38;5;208", "38;2;255;128;0",
/// "38:2::255:128:0", "" for a reset) to `style`. Codes it does not know are skipped.
void applySgr(std::string_view parameters, TextStyle& style);

/// The class names of the page for the RGB colours used, each colour numbered once in the
/// order first seen. Past kLimit colours an RGB colour becomes the nearest of the 256-colour
/// palette, so the table stays small however colourful the record.
class RgbColours {
 public:
  static constexpr size_t kLimit = 4096;

  /// The colour as it is shown: an RGB number, or the palette colour standing in for it.
  TextColour shown(TextColour colour);
  /// The CSS rules for the colours numbered so far: `.xN{color:#rrggbb}` and
  /// `.yN{background-color:#rrggbb}`, a text colour moved toward black or white where it would be
  /// too faint to read on the page's light or dark background (a rule for each).
  std::string css() const;

 private:
  std::unordered_map<uint32_t, uint32_t> numbers_;
};

/// The CSS rules for the 256-colour palette: `.fN{color:…}` (readable on either background, as
/// for RgbColours::css) and `.gN{background-color:…}`, with the inverse of the page's own
/// colours as `.fi` and `.gi`.
std::string paletteCss();

/// Writes a line's text as HTML the way the terminal text shows it (the caller collapses the
/// carriage-return frames, as for a terminal): the colour sequences rendered as
/// `<span class=…>`, the sequences that erase or move the cursor within the line (ESC[K, ESC[J,
/// ESC[X, ESC[G) dropped, every other control except TAB escaped as in the log lines (`\r`, `\x1b`,
/// the C1 controls as `\x9b` or `\xc2\x9b`, in `<span class=x>`), `&`, `<` and `>` as entities,
/// and each other maximal invalid UTF-8 sequence as U+FFFD. The text comes in pieces, which may split a sequence; each line starts in
/// the plain style and the style ends with it.
class HtmlText {
 public:
  explicit HtmlText(RgbColours& colours) : colours_(colours) {}

  /// A piece of the text; `marked`: a piece a pattern matched, in `<mark>`.
  void add(std::string_view bytes, OutputBuffer& out, bool marked = false);
  /// Ends the line's text.
  void finish(OutputBuffer& out);

 private:
  /// Writes `bytes` from the current style and leaves the style as they leave it.
  void render(std::string_view bytes, OutputBuffer& out);
  void openSpan(OutputBuffer& out);

  RgbColours& colours_;
  TextStyle style_;
  std::string carry_;  // an unfinished sequence at the end of the last piece
};

/// Appends each of `parts` to `out` in turn.
inline void appendAll(std::string& out, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) out.append(part);
}

/// `bytes` with `&`, `<`, `>` and `"` as entities, for text and attribute values that are not
/// the record's (paths, marks).
std::string htmlEscaped(std::string_view bytes);

}  // namespace viewer
