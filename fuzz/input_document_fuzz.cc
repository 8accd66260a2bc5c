// The input document decoder: no input crashes or hangs it, the same input always gives the same
// result, and it rejects exactly what the syntax check rejects, with the same error, or else only
// for a value of the wrong type.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sealedexec/config.h"
#include "sealedexec/json_reader.h"

namespace {

using sealedexec::Config;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "input_document_fuzz: %s\n", what);
  std::abort();
}

bool sameConfig(const Config& a, const Config& b) {
  if (a.Stdin != b.Stdin || a.Environment.size() != b.Environment.size()) return false;
  for (size_t i = 0; i < a.Environment.size(); ++i) {
    if (a.Environment[i].Name != b.Environment[i].Name) return false;
    if (a.Environment[i].Value != b.Environment[i].Value) return false;
  }
  return true;
}

void checkDocument(std::string_view text) {
  process::Result<Config> first = sealedexec::decodeConfig(text);
  // The second time with the skipped members listed, which must change nothing of the decoding.
  sealedexec::SkippedMembers skipped;
  process::Result<Config> second = sealedexec::decodeConfig(text, &skipped);
  if (skipped.members.size() > sealedexec::kSkippedMembersKept) fail("more skipped members listed than are kept");
  for (const sealedexec::SkippedMember& m : skipped.members) {
    if (m.key.size() > sealedexec::kSkippedKeyShown + 3) fail("a skipped member's key was not cut");
  }
  if (first.ok() != second.ok()) fail("the same document was accepted once and rejected once");
  if (first.ok() && !sameConfig(first.value(), second.value())) fail("the same document decoded two ways");
  if (!first.ok() && first.error().text != second.error().text) fail("the same document failed two ways");

  process::MaybeError syntax = sealedexec::checkJson(text);
  if (syntax) {
    if (first.ok()) fail("a document that fails the syntax check was accepted");
    if (first.error().text != syntax->text) fail("a fault of syntax was reported differently");
  } else if (!first.ok() && first.error().text.rfind("cannot decode ", 0) != 0) {
    fail("well-formed JSON was rejected for something other than a type");
  }
  if (!first.ok() && first.error().text.empty()) fail("an error without a description");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  checkDocument(text);
  // The same bytes as the value of each field, so the mapping rules meet arbitrary values too.
  for (std::string_view open : {R"({"Stdin":)", R"({"Environment":[)", R"({"Environment":[{"Value":)"}) {
    std::string wrapped(open);
    wrapped += text;
    // Close what `open` opened, innermost first.
    for (size_t i = open.size(); i-- > 0;) {
      if (open[i] == '{') wrapped += '}';
      if (open[i] == '[') wrapped += ']';
    }
    checkDocument(wrapped);
  }
  return 0;
}
