// Parses any command line: the input's bytes split at NUL into arguments. The parser must give
// options or a usage error, never crash; options that parse keep their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"chronicle-view"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  process::Result<viewer::Options> o =
      viewer::parseOptions(static_cast<int>(words.size()), argv.data(), viewer::Instant{1797400000, 0});
  if (!o.ok()) {
    if (o.error().text.empty()) std::abort();
    return 0;
  }
  if (o.value().paths.empty() || o.value().before > viewer::kMostHeldLines || (o.value().pid && !o.value().follow)) {
    std::fprintf(stderr, "view_options_fuzz: options out of their bounds\n");
    std::abort();
  }
  return 0;
}
