// Feeds the page's text renderer any line text, whole and cut into pieces chosen by the input,
// and checks that the record can never add markup: the HTML holds no '<' or '>' but the
// renderer's own spans and marks, properly nested; it is valid UTF-8; and what it shows (the
// markup taken out, the entities read back) is the same however the text was cut. Layout of an
// input: byte 0 is the piece size (0: one piece), byte 1 says which pieces are marked as matches
// (bit i for piece i mod 8), and the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "process/string_writer.h"
#include "process/utf8.h"
#include "viewer/output/html/text.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& html) {
  std::fprintf(stderr, "html_text_fuzz: %s\n%s\n", what, html.c_str());
  std::abort();
}

using process::StringWriter;

std::string render(std::string_view text, size_t piece, uint8_t marked) {
  viewer::RgbColours colours;
  StringWriter writer;
  viewer::OutputBuffer out(writer);
  viewer::HtmlText html(colours);
  size_t n = 0;
  for (size_t at = 0; at < text.size(); at += piece, ++n) {
    html.add(text.substr(at, piece), out, (marked >> (n % 8) & 1) != 0);
  }
  html.finish(out);
  (void)out.flush();
  return writer.text;
}

/// The text the HTML shows, after checking its markup and its encoding.
std::string shown(const std::string& html) {
  std::string text;
  int spans = 0;
  bool inMark = false;
  for (size_t at = 0; at < html.size();) {
    const char c = html[at];
    if (c == '>') fail("a '>' outside the renderer's own tags", html);
    if (c == '<') {
      const size_t end = html.find('>', at);
      if (end == std::string::npos) fail("a tag without its end", html);
      const std::string_view tag = std::string_view(html).substr(at, end - at + 1);
      if (tag.starts_with("<span class=")) {
        ++spans;
      } else if (tag == "</span>") {
        if (--spans < 0) fail("a </span> that closes nothing", html);
      } else if (tag == "<mark>" && !inMark && spans == 0) {
        inMark = true;
      } else if (tag == "</mark>" && inMark && spans == 0) {
        inMark = false;
      } else {
        fail("a tag that is not the renderer's, or misplaced", html);
      }
      at = end + 1;
      continue;
    }
    if (c == '&') {
      const size_t end = html.find(';', at);
      const std::string_view entity = std::string_view(html).substr(at, end - at + 1);
      text += entity == "&amp;" ? "&" : entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : "";
      if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;") fail("an unknown entity", html);
      at = end + 1;
      continue;
    }
    text += c;
    ++at;
  }
  if (spans != 0 || inMark) fail("an element left open", html);
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte < 0x80) {
      ++at;
      continue;
    }
    const process::Utf8Step step = process::decodeUtf8(text, at);
    if (step.kind != process::Utf8Kind::kValid) fail("invalid UTF-8 in the page", html);
    at += step.length;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = data[0];
  const uint8_t marked = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string whole = render(text, text.size() + 1, 0);
  const std::string cut = render(text, piece == 0 ? text.size() + 1 : piece, marked);
  if (shown(whole) != shown(cut)) fail("cutting the text into pieces changed what is shown", cut);
  return 0;
}
