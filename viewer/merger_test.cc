/*
 * Runs the Merger end to end on real files. Scratch makes a temporary folder and files; merge
 * builds an argv, parses it, opens the inputs, makes the printer through makePrinter, and runs one
 * Merger into string writers, returning the status and both texts. The test merges three files
 * under six option sets. For each set it checks that the loop bound to the printer's type and the
 * calls through the Printer interface give the same status, output and errors, and for the plain
 * text view it also checks the exact line order.
 */
#include "viewer/merger.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "process/string_writer.h"
#include "viewer/make_printer.h"

namespace viewer {
namespace {

/// A folder of this test's own, removed with what it holds at the end.
class Scratch {
 public:
  // mkdtemp replaces the trailing X's in place; on failure path_ stays empty, which ok() reports
  // and the destructor skips.
  Scratch() {
    char name[] = "/tmp/merger-test.XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
  }
  ~Scratch() {
    // Only files made through file() are unlinked, so rmdir fails and leaves the folder if
    // anything else was put in it.
    for (const std::string& file : files_) ::unlink(file.c_str());
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  // Not copyable: a copy would unlink the same files and remove the same folder twice.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  /// A file `name` here holding `text`.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = path_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the text is in
    // the file before the path is handed out.
    std::ofstream(path) << text;
    files_.push_back(path);
    return path;
  }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// What one merge gave; left at its defaults when the options or inputs fail.
struct Merged {
  int status = 0;
  std::string out;
  std::string err;
};

/// The merge of `paths` with the options `args` (before the paths), through the printer that
/// makePrinter makes, its merge loop bound to its type or (`bound` false) through the interface.
Merged merge(const std::vector<std::string>& args, const std::vector<std::string>& paths, bool bound) {
  // The program name goes first as argv[0], which getopt skips, then the options, then the paths
  // as operands.
  std::vector<std::string> words = {"chronicle-view"};
  words.insert(words.end(), args.begin(), args.end());
  words.insert(words.end(), paths.begin(), paths.end());
  // argv points into the strings of `words`, which must outlive the parse; the trailing null
  // matches a real argv.
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A fixed `now` keeps any relative time the same on every run.
  process::Result<Options> options = parseOptions(static_cast<int>(words.size()), argv.data(), {1797413400, 0});
  EXPECT_TRUE(options.ok()) << (options.ok() ? "" : options.error().text);
  // The EXPECT above has already failed the test; the empty Merged also fails the later checks.
  if (!options.ok()) return {};
  std::vector<std::string> refused;
  process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(options.value(), refused);
  EXPECT_TRUE(inputs.ok());
  if (!inputs.ok()) return {};
  process::StringWriter out;
  process::StringWriter err;
  OutputBuffer buffer(out);
  PrinterSettings settings;
  settings.format = options.value().output;
  settings.time = options.value().time;
  MadePrinter made = makePrinter(printerSettingsFor(settings, options.value(), inputs.value()), buffer);
  MergeOutput output = made.output(buffer);
  // Clearing the loop makes the Merger call the printer through its interface, the path compared
  // against the bound one.
  if (!bound) output.loop = nullptr;
  Merged run;
  // ShowSettings{} has no time window, skips nothing and never stops early, so every line is
  // shown.
  run.status = Merger(inputs.value(), options.value(), ShowSettings{}, output, err).run();
  run.out = out.text;
  run.err = err.text;
  return run;
}

TEST(Merger, MergesByStampThenInputTheSameWithTheLoopBoundOrNot) {
  Scratch scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string a = scratch.file("a", "2026/12/16 09:30:00.000000001 a1\n"
                                          "2026/12/16 09:30:00.000000002 a2 tie\n"
                                          "2026/12/16 09:30:00.000000002 a3 tie\n"
                                          "2026/12/16 09:30:05.000000000 a4\n");
  const std::string b = scratch.file("b", "2026/12/16 09:30:00.000000002 b1 tie\n"
                                          "no stamp on this line\n"
                                          "2026/12/16 09:30:00.000000003 b2 caf\xc3\xa9 \"q\"\n"
                                          "2026/12/16 09:29:59.000000000 b3 earlier than its input's last\n");
  const std::string c = scratch.file("c", "2026/12/16 09:30:00.000000002 c1 tie\n");
  // An empty `lines` means only agreement between the two paths is checked, not the exact output.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // the order of the texts, when the text view is asked
  };
  // a2, a3, b1 and c1 share one stamp: a is named first, so its two lines lead in their own order,
  // then b1. b's unstamped line takes b1's stamp and so comes before c1. b3 is stamped earlier
  // than b2 but still follows it, because each input keeps its order.
  const std::vector<Case> cases = {
      {{"--time=none", "--no-mark"},
       // Equal stamps go by input; a line without a stamp has the one before it in its input.
       {"a1", "a2 tie", "a3 tie", "b1 tie", "no stamp on this line", "c1 tie", "b2 caf\xc3\xa9 \"q\"",
        "b3 earlier than its input's last", "a4"}},
      {{"--mark"}, {}},
      {{"--json"}, {}},
      {{"--output=otlp"}, {}},
      {{"--output=cri"}, {}},
      {{"--time=elapsed", "-e", "tie"}, {}},
  };
  // Only the first argument names the case in a failure message, and it differs in every case.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.args.front());
    const Merged bound = merge(test.args, {a, b, c}, true);
    const Merged generic = merge(test.args, {a, b, c}, false);
    // b's second line has no stamp, so every case ends with kStatusDamaged whatever the format.
    EXPECT_EQ(bound.status, kStatusDamaged) << "a line without a stamp";
    EXPECT_EQ(bound.status, generic.status);
    EXPECT_EQ(bound.out, generic.out);
    EXPECT_EQ(bound.err, generic.err);
    // The damage report names the line within its own input, not its place in the merged output.
    EXPECT_NE(bound.err.find("line 2 has no valid stamp"), std::string::npos) << bound.err;
    if (test.lines.empty()) continue;
    std::string expected;
    for (const std::string& line : test.lines) expected += line + "\n";
    EXPECT_EQ(bound.out, expected);
  }
}

}  // namespace
}  // namespace viewer
