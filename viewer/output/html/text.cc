#include "viewer/output/html/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "process/log_line.h"
#include "process/utf8.h"
#include "viewer/output/sgr.h"

namespace viewer {
namespace {

constexpr char kEscape = '\x1b';
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr char kHex[] = "0123456789abcdef";

/// The terminal's palette: the 16 colours of xterm, the 6×6×6 cube, the 24 greys.
uint32_t paletteRgb(uint32_t index) {
  static constexpr std::array<uint32_t, 16> kBasic = {
      0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
      0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
  if (index < 16) return kBasic[index];
  if (index < 232) {
    const uint32_t i = index - 16;
    auto level = [](uint32_t v) { return v == 0 ? 0u : 55 + v * 40; };
    return level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
  }
  const uint32_t grey = 8 + (index - 232) * 10;
  return grey << 16 | grey << 8 | grey;
}

uint32_t nearestPalette(uint32_t rgb) {
  uint32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  for (uint32_t i = 16; i < 256; ++i) {
    const uint32_t p = paletteRgb(i);
    int64_t d = 0;
    for (int shift : {16, 8, 0}) {
      const int64_t delta = static_cast<int64_t>(rgb >> shift & 0xFF) - static_cast<int64_t>(p >> shift & 0xFF);
      d += delta * delta;
    }
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void appendHexColour(std::string& out, uint32_t rgb) {
  out += '#';
  for (int shift = 20; shift >= 0; shift -= 4) out += kHex[rgb >> shift & 0xF];
}

/// The relative luminance of an sRGB colour, as contrast ratios are reckoned.
double luminance(uint32_t rgb) {
  auto channel = [](uint32_t v) {
    const double c = static_cast<double>(v) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(rgb >> 16 & 0xFF) + 0.7152 * channel(rgb >> 8 & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

double contrast(uint32_t a, uint32_t b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The page's backgrounds in its light and its dark scheme.
constexpr uint32_t kLightBackground = 0xffffff;
constexpr uint32_t kDarkBackground = 0x0e1116;
/// Text must stand out from the background at least this much to be read (4.5 is the usual
/// bound; a little more, so that rounding in the browser does not take it under).
constexpr double kLeastContrast = 4.6;

/// `rgb` as text on `background`: itself when readable there, else moved toward black (on a
/// light background) or white (on a dark one) until it is, as terminals do that keep a
/// minimum contrast.
uint32_t readableOn(uint32_t rgb, uint32_t background) {
  const uint32_t toward = luminance(background) > 0.5 ? 0x000000 : 0xffffff;
  for (int step = 0; step <= 20; ++step) {
    uint32_t mixed = 0;
    for (int shift : {16, 8, 0}) {
      const double from = static_cast<double>(rgb >> shift & 0xFF), to = static_cast<double>(toward >> shift & 0xFF);
      mixed |= static_cast<uint32_t>(std::lround(from + (to - from) * step / 20.0)) << shift;
    }
    if (contrast(mixed, background) >= kLeastContrast) return mixed;
  }
  return toward;
}

/// The rules of one job colour `name` as text (`property` color), readable in both schemes; the
/// dark scheme's in `dark`.
void colourRules(std::string& light, std::string& dark, std::string_view name, uint32_t rgb) {
  light += '.';
  light += name;
  light += "{color:";
  appendHexColour(light, readableOn(rgb, kLightBackground));
  light += '}';
  dark += '.';
  dark += name;
  dark += "{color:";
  appendHexColour(dark, readableOn(rgb, kDarkBackground));
  dark += '}';
}

/// The numbers of an SGR sequence; an empty field is 0, a field too large is 0 as well.
std::vector<uint32_t> sgrNumbers(std::string_view parameters) {
  std::vector<uint32_t> numbers;
  size_t at = 0;
  for (;;) {
    const size_t end = parameters.find_first_of(";:", at);
    const std::string_view field = parameters.substr(at, end == std::string_view::npos ? end : end - at);
    uint32_t n = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), n).ec != std::errc()) n = 0;
    numbers.push_back(n);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return numbers;
}

/// An extended colour (38 or 48) from numbers[at] on ("5;N" or "2;R;G;B", or with ':' "2::R:G:B");
/// moves `at` past what it used.
TextColour extendedColour(const std::vector<uint32_t>& numbers, size_t& at, bool colonForm) {
  if (at >= numbers.size()) return {};
  const uint32_t kind = numbers[at++];
  if (kind == 5 && at < numbers.size()) {
    const uint32_t index = numbers[at++];
    return index < 256 ? TextColour{TextColour::kPalette, index} : TextColour{};
  }
  if (kind == 2) {
    // The colon form may carry a colour-space field before the three components.
    if (colonForm && numbers.size() - at >= 4) ++at;
    if (numbers.size() - at < 3) {
      at = numbers.size();
      return {};
    }
    const uint32_t r = std::min(numbers[at], 255u), g = std::min(numbers[at + 1], 255u),
                   b = std::min(numbers[at + 2], 255u);
    at += 3;
    return {TextColour::kRgb, r << 16 | g << 8 | b};
  }
  return {};
}

/// The length of the sequence at the start of `bytes` that the page takes as a terminal would,
/// or 0: a colour sequence (SGR, "m"), or one that erases or moves the cursor within the line,
/// which coloured tools write after their colours (gcc and grep end each coloured run with ESC[K)
/// and which leaves the text as it is once the line is done: erase in line "K", in display "J",
/// characters "X", cursor to column "G".
size_t csiLength(std::string_view bytes) {
  const ControlSequence sequence = controlSequenceAt(bytes);
  switch (sequence.final) {
    case 'm':
    case 'K':
    case 'J':
    case 'X':
    case 'G': return sequence.length;
    default: return 0;
  }
}

bool plainByte(uint8_t byte) {
  return (byte >= 0x20 && byte < 0x7F && byte != '&' && byte != '<' && byte != '>') || byte == '\t';
}

/// Where a piece may be cut without splitting a sequence: before a colour sequence that may go on
/// in the next piece, or before an unfinished UTF-8 sequence.
size_t safeCut(std::string_view frame) {
  const size_t escape = frame.rfind(kEscape);
  if (escape != std::string_view::npos && unfinishedSequence(frame.substr(escape))) return escape;
  size_t cut = frame.size();
  for (size_t back = 0; back < 3 && cut > 0; ++back) {
    const auto byte = static_cast<uint8_t>(frame[cut - 1]);
    if (byte < 0x80) break;
    --cut;
    if (byte >= 0xC0) return cut;  // a lead byte: its sequence may be unfinished
  }
  return frame.size();
}

}  // namespace

void applySgr(std::string_view parameters, TextStyle& style) {
  const std::vector<uint32_t> n = sgrNumbers(parameters);
  const bool colonForm = parameters.find(':') != std::string_view::npos;
  for (size_t at = 0; at < n.size();) {
    const uint32_t code = n[at++];
    switch (code) {
      case 0: style = TextStyle{}; break;
      case 1: style.flags |= TextStyle::kBold; break;
      case 2: style.flags |= TextStyle::kDim; break;
      case 3: style.flags |= TextStyle::kItalic; break;
      case 4: style.flags |= TextStyle::kUnderline; break;
      case 7: style.flags |= TextStyle::kInverse; break;
      case 9: style.flags |= TextStyle::kStrike; break;
      case 21: style.flags |= TextStyle::kUnderline; break;
      case 22: style.flags &= ~(TextStyle::kBold | TextStyle::kDim); break;
      case 23: style.flags &= ~TextStyle::kItalic; break;
      case 24: style.flags &= ~TextStyle::kUnderline; break;
      case 27: style.flags &= ~TextStyle::kInverse; break;
      case 29: style.flags &= ~TextStyle::kStrike; break;
      case 38: style.fg = extendedColour(n, at, colonForm); break;
      case 39: style.fg = {}; break;
      case 48: style.bg = extendedColour(n, at, colonForm); break;
      case 49: style.bg = {}; break;
      default:
        if (code >= 30 && code <= 37) style.fg = {TextColour::kPalette, code - 30};
        if (code >= 40 && code <= 47) style.bg = {TextColour::kPalette, code - 40};
        if (code >= 90 && code <= 97) style.fg = {TextColour::kPalette, code - 90 + 8};
        if (code >= 100 && code <= 107) style.bg = {TextColour::kPalette, code - 100 + 8};
        break;
    }
  }
}

TextColour RgbColours::shown(TextColour colour) {
  if (colour.kind != TextColour::kRgb) return colour;
  if (auto found = numbers_.find(colour.value); found != numbers_.end()) return {TextColour::kRgb, found->second};
  if (numbers_.size() >= kLimit) return {TextColour::kPalette, nearestPalette(colour.value)};
  const auto number = static_cast<uint32_t>(numbers_.size());
  numbers_.emplace(colour.value, number);
  return {TextColour::kRgb, number};
}

std::string RgbColours::css() const {
  std::vector<uint32_t> byNumber(numbers_.size());
  for (const auto& [rgb, number] : numbers_) byNumber[number] = rgb;
  std::string css, dark;
  for (size_t i = 0; i < byNumber.size(); ++i) {
    const std::string n = std::to_string(i);
    colourRules(css, dark, "x" + n, byNumber[i]);
    css += ".y" + n + "{background-color:";
    appendHexColour(css, byNumber[i]);
    css += "}\n";
  }
  if (css.empty()) return css;
  return css + "@media (prefers-color-scheme:dark){" + dark + "}\n";
}

std::string paletteCss() {
  std::string css, dark;
  for (uint32_t i = 0; i < 256; ++i) {
    const std::string n = std::to_string(i);
    colourRules(css, dark, "f" + n, paletteRgb(i));
    css += ".g" + n + "{background-color:";
    appendHexColour(css, paletteRgb(i));
    css += "}\n";
  }
  css += ".fi{color:var(--bg)}.gi{background-color:var(--fg)}\n";
  return css + "@media (prefers-color-scheme:dark){" + dark + "}\n";
}

void HtmlText::add(std::string_view bytes, OutputBuffer& out, bool marked) {
  std::string joined;
  if (!carry_.empty()) {
    joined = carry_ + std::string(bytes);
    bytes = joined;
    carry_.clear();
  }
  const size_t cut = safeCut(bytes);
  carry_.assign(bytes.substr(cut));
  bytes = bytes.substr(0, cut);
  if (bytes.empty()) return;
  if (marked) out.append("<mark>");
  render(bytes, out);
  if (marked) out.append("</mark>");
}

void HtmlText::finish(OutputBuffer& out) {
  render(carry_, out);
  carry_.clear();
  style_ = TextStyle{};
}

void HtmlText::openSpan(OutputBuffer& out) {
  const TextStyle& style = style_;
  if (style.plain()) return;
  std::string classes;
  auto add = [&classes](std::string_view name) {
    if (!classes.empty()) classes += ' ';
    classes += name;
  };
  if (style.flags & TextStyle::kBold) add("b");
  if (style.flags & TextStyle::kDim) add("d");
  if (style.flags & TextStyle::kItalic) add("i");
  if (style.flags & TextStyle::kUnderline) add("u");
  if (style.flags & TextStyle::kStrike) add("s");
  const bool inverse = (style.flags & TextStyle::kInverse) != 0;
  const TextColour fg = colours_.shown(inverse ? style.bg : style.fg);
  const TextColour bg = colours_.shown(inverse ? style.fg : style.bg);
  auto colour = [&add](const TextColour& c, char palette, char rgb, std::string_view inverted) {
    if (c.kind == TextColour::kDefault) {
      if (!inverted.empty()) add(inverted);
      return;
    }
    add(std::string(1, c.kind == TextColour::kPalette ? palette : rgb) + std::to_string(c.value));
  };
  colour(fg, 'f', 'x', inverse ? "fi" : "");
  colour(bg, 'g', 'y', inverse ? "gi" : "");
  if (classes.empty()) return;
  out.append("<span class=\"");
  out.append(classes);
  out.append("\">");
}

void HtmlText::render(std::string_view frame, OutputBuffer& out) {
  // Every call closes the span it opened, so that a piece in <mark> nests; a span opens only
  // for text that it holds.
  bool open = false;
  size_t at = 0;
  while (at < frame.size()) {
    const auto byte = static_cast<uint8_t>(frame[at]);
    const bool sgr = byte == kEscape && csiLength(frame.substr(at)) > 0;
    if (!open && !sgr && !style_.plain()) {
      openSpan(out);
      open = true;
    }
    if (plainByte(byte)) {
      size_t end = at + 1;
      while (end < frame.size() && plainByte(static_cast<uint8_t>(frame[end]))) ++end;
      out.append(frame.substr(at, end - at));
      at = end;
      continue;
    }
    if (byte == kEscape) {
      if (const size_t length = csiLength(frame.substr(at))) {
        TextStyle next = style_;
        // Only a colour sequence changes the look; the others are dropped.
        if (frame[at + length - 1] == 'm') applySgr(frame.substr(at + 2, length - 3), next);
        if (!(next == style_) && open) {
          out.append("</span>");
          open = false;
        }
        style_ = next;
        at += length;
        continue;
      }
    }
    if (byte < 0x20 || byte == 0x7F) {
      out.append("<span class=x>");
      out.append(process::escapeControls(frame.substr(at, 1)));
      out.append("</span>");
      ++at;
    } else if (byte == '&') {
      out.append("&amp;");
      ++at;
    } else if (byte == '<') {
      out.append("&lt;");
      ++at;
    } else if (byte == '>') {
      out.append("&gt;");
      ++at;
    } else if (byte <= 0x9F || (byte == 0xC2 && at + 1 < frame.size() &&
                                  static_cast<uint8_t>(frame[at + 1]) >= 0x80 &&
                                  static_cast<uint8_t>(frame[at + 1]) <= 0x9F)) {
      // A C1 control, as a stray byte or in its UTF-8 form: escaped as at a terminal.
      const size_t length = byte == 0xC2 ? 2 : 1;
      out.append("<span class=x>");
      out.append(process::escapeControls(frame.substr(at, length)));
      out.append("</span>");
      at += length;
    } else {
      // A sequence cut short by the frame's end is left for the next piece by safeCut, so one
      // here is at the line's end: U+FFFD, as an invalid one.
      const process::Utf8Step step = process::decodeUtf8(frame, at);
      out.append(step.kind == process::Utf8Kind::kValid ? frame.substr(at, step.length) : kReplacement);
      at += step.length;
    }
  }
  if (open) out.append("</span>");
}

std::string htmlEscaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

}  // namespace viewer
