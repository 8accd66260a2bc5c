/*
 * Runs openInputs against job folders and plain files made fresh in a scratch folder for each
 * test, and checks what it opens, how it names and marks each input, and the errors and refusals
 * it gives. A test builds folders with ScratchDir::folderWith, turns paths into Options with
 * optionsFor, and then compares either the "NAME MARK JSONSTREAM" lines from opened, the Input
 * fields one by one, or the error text. WorkingIn and the standard-input test change state the
 * whole process shares, the working directory and descriptor 0, and put it back at the end of
 * their scope.
 */
#include "viewer/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/test_scratch_dir.h"
#include "viewer/input/trusted_job_file.h"

namespace viewer {
namespace {

/// A fresh folder for one test, where it makes job folders.
class ScratchDir : public process::TestScratchDir {
 public:
  ScratchDir() : TestScratchDir("inputs-test") {}

  /// Makes the folder `name` here with the files `files`, each holding one stamped line.
  std::string folderWith(const std::string& name, const std::vector<std::string>& files) const {
    // mkdir fails on a folder that already exists, so each name can be used once per ScratchDir;
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros return nothing and cannot be
    // used in a function that returns a value.
    std::string folder = *this / name;
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder << ": " << std::strerror(errno);
    for (const std::string& file : files) {
      // Each file holds one stamped line whose text is the file's own name, so a line read back
      // shows which file it came from.
      std::string line = "2026/12/17 12:00:00.000000001 ";
      line += file;
      line += '\n';
      std::string path = folder;
      path += '/';
      path += file;
      write(path, line);
    }
    return folder;
  }

  // Creates the file or empties an existing one, with mode 0600; if open fails, ASSERT leaves this
  // void function, and a short write is reported but the descriptor is still closed.
  static void write(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << "open " << path << ": " << std::strerror(errno);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << std::strerror(errno);
    ::close(fd);
  }
};

// Only the paths, the streams and follow are set; every other option keeps its default.
Options optionsFor(std::vector<std::string> paths, unsigned streams = kEveryStream, bool follow = false) {
  Options options;
  options.paths = std::move(paths);
  options.streams = streams;
  options.follow = follow;
  return options;
}

/// The inputs `options` open, each as "NAME MARK JSONSTREAM" with " (to come)" for one that is
/// not there yet; an error or a refusal fails the test.
std::vector<std::string> opened(const Options& options) {
  // A refusal is not expected here, so any refusal fails the test with the first one shown.
  std::vector<std::string> refused;
  process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(options, refused);
  EXPECT_TRUE(inputs.ok()) << inputs.error().text;
  EXPECT_TRUE(refused.empty()) << (refused.empty() ? "" : refused.front());
  std::vector<std::string> names;
  // On an error the list stays empty, so the caller's comparison fails as well.
  if (!inputs.ok()) return names;
  for (const auto& input : inputs.value()) {
    names.push_back(input->name + " " + input->mark + " " + input->jsonStream + (input->pending() ? " (to come)" : ""));
    // Every file these tests open is a plain uncompressed file, so each input that is open must
    // have a reader and be a regular file.
    if (!input->pending()) {
      EXPECT_NE(input->reader, nullptr) << input->name << " is open without a reader";
      EXPECT_TRUE(input->regularFile) << input->name;
    }
  }
  return names;
}

// The job files always come as stdout, stderr, status, whatever order the stream bits are written
// in: the last case asks for err,out and still gets out first.
TEST(Inputs, ADirectorysJobFilesComeInTheOrderOfItsStreams) {
  ScratchDir scratch;
  // With a single directory the marks are the bare "O", "E" and "S" and the JSON streams the bare
  // names, with no directory path in front.
  const std::string all = scratch.folderWith("all", {"job.stdout", "job.stderr", "job.status"});
  const std::string out = all + "/job.stdout O \"out\"";
  const std::string err = all + "/job.stderr E \"err\"";
  const std::string status = all + "/job.status S \"status\"";
  struct Case {
    const char* what;
    unsigned streams;
    std::vector<std::string> inputs;
  };
  const Case cases[] = {
      {"every stream", kEveryStream, {out, err, status}},
      {"--stream out", kOutStream, {out}},
      {"--stream err", kErrStream, {err}},
      {"--stream status", kStatusStream, {status}},
      {"--stream out,status", kOutStream | kStatusStream, {out, status}},
      {"--stream err,out", kErrStream | kOutStream, {out, err}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opened(optionsFor({all}, c.streams)), c.inputs) << c.what;
  }
}

// Without follow, a job file that is missing is left out; with follow, it stays in its place as a
// pending input, so the order of streams holds either way. A directory with only job.status is
// accepted when every stream is asked for.
TEST(Inputs, ADirectorysMissingJobFilesAreSkippedOrWhenFollowingWaitedFor) {
  ScratchDir scratch;
  const std::string errOnly = scratch.folderWith("err-only", {"job.stderr"});
  const std::string statusOnly = scratch.folderWith("status-only", {"job.status"});
  const std::string empty = scratch.folderWith("empty", {});
  struct Case {
    const char* what;
    std::string path;
    unsigned streams;
    bool follow;
    std::vector<std::string> inputs;
  };
  const Case cases[] = {
      {"job.stderr alone", errOnly, kEveryStream, false, {errOnly + "/job.stderr E \"err\""}},
      {"job.stderr alone, followed",
       errOnly,
       kEveryStream,
       true,
       {errOnly + "/job.stdout O \"out\" (to come)", errOnly + "/job.stderr E \"err\"",
        errOnly + "/job.status S \"status\" (to come)"}},
      {"a job that has written nothing yet", statusOnly, kEveryStream, false, {statusOnly + "/job.status S \"status\""}},
      {"an empty directory, followed",
       empty,
       kOutStream | kErrStream,
       true,
       {empty + "/job.stdout O \"out\" (to come)", empty + "/job.stderr E \"err\" (to come)"}},
      {"a PATH ending in a slash", errOnly + "/", kErrStream, false, {errOnly + "/job.stderr E \"err\""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opened(optionsFor({c.path}, c.streams, c.follow)), c.inputs) << c.what;
  }
}

// A directory none of whose asked-for job files exist is an error, named after the directory; with
// every stream asked for, the message names only job.stdout and job.stderr, while err,status names
// job.stderr and job.status. A PATH that does not exist fails with the system's text.
TEST(Inputs, ADirectoryWithoutTheJobFilesAskedForIsAnError) {
  ScratchDir scratch;
  const std::string empty = scratch.folderWith("empty", {});
  const std::string outOnly = scratch.folderWith("out-only", {"job.stdout"});
  struct Case {
    std::string path;
    unsigned streams;
    std::string error;
  };
  const Case cases[] = {
      {empty, kEveryStream, empty + ": no job.stdout or job.stderr in this directory"},
      {empty, kOutStream | kErrStream, empty + ": no job.stdout or job.stderr in this directory"},
      {empty, kOutStream, empty + ": no job.stdout in this directory"},
      {empty, kStatusStream, empty + ": no job.status in this directory"},
      {empty, kErrStream | kStatusStream, empty + ": no job.stderr or job.status in this directory"},
      {outOnly, kErrStream, outOnly + ": no job.stderr in this directory"},
      {scratch / "missing", kEveryStream, scratch / "missing" + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> refused;
    process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(optionsFor({c.path}, c.streams), refused);
    ASSERT_FALSE(inputs.ok()) << c.path << " opened";
    EXPECT_EQ(inputs.error().text, c.error);
  }
}

// A second hard link gives job.stdout two links, which the job-file rule refuses: the file is left
// out, its refusal goes into `refused`, and job.stderr is still opened.
TEST(Inputs, AJobFileTheRuleRefusesIsLeftOutAndSaid) {
  ScratchDir scratch;
  const std::string dir = scratch.folderWith("linked", {"job.stdout", "job.stderr"});
  // The second name is put outside the job folder, so the folder itself still holds only its two
  // files.
  ASSERT_EQ(::link((dir + "/job.stdout").c_str(), (scratch / "second-name").c_str()), 0) << std::strerror(errno);
  const std::string refusal = dir + "/job.stdout: has 2 links (" + kJobFileRule + ")";

  std::vector<std::string> refused;
  process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(optionsFor({dir}), refused);
  ASSERT_TRUE(inputs.ok()) << inputs.error().text;
  ASSERT_EQ(inputs.value().size(), 1u);
  EXPECT_EQ(inputs.value()[0]->name, dir + "/job.stderr");
  EXPECT_EQ(refused, std::vector<std::string>{refusal});

  // With only the refused file asked for, the directory has none to read.
  refused.clear();
  inputs = openInputs(optionsFor({dir}, kOutStream), refused);
  ASSERT_FALSE(inputs.ok());
  EXPECT_EQ(inputs.error().text, dir + ": no job.stdout in this directory");
  EXPECT_EQ(refused, std::vector<std::string>{refusal});
}

// A job.stdout.gz stands in for a missing job.stdout, keeping the "O" mark; its compression is
// told from its first bytes, not its name.
TEST(Inputs, AnArchivedJobFileStandsForAMissingOneButIsNotFollowed) {
  ScratchDir scratch;
  const std::string dir = scratch.folderWith("archived", {"job.stderr"});
  // The first bytes of a gzip stream are all that tell it.
  ScratchDir::write(dir + "/job.stdout.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  std::vector<std::string> refused;
  process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(optionsFor({dir}), refused);
  ASSERT_TRUE(inputs.ok()) << inputs.error().text;
  ASSERT_EQ(inputs.value().size(), 2u);
  EXPECT_EQ(inputs.value()[0]->name, dir + "/job.stdout.gz");
  EXPECT_EQ(inputs.value()[0]->mark, "O");
  EXPECT_EQ(inputs.value()[0]->compression, Compression::kGzip);
  // Decoded bytes can only be read forward, so the input is not treated as a regular file even
  // though the file on disk is one.
  EXPECT_FALSE(inputs.value()[0]->regularFile) << "decoded, it is read forward only";
  EXPECT_EQ(inputs.value()[1]->compression, Compression::kNone);

  // Asking to follow the same folder makes the compressed file an error instead.
  inputs = openInputs(optionsFor({dir}, kEveryStream, true), refused);
  ASSERT_FALSE(inputs.ok());
  EXPECT_EQ(inputs.error().text, dir + "/job.stdout.gz: a gzip-compressed input cannot be followed");
}

// With two directories on the command line, each directory file's mark and JSON stream carry its
// directory's path, and its filePath is set; group is the PATH's place on the command line, so the
// plain file between the directories has group 1 and the second directory group 2.
TEST(Inputs, SeveralDirectoriesAreToldApartByTheirPaths) {
  ScratchDir scratch;
  const std::string first = scratch.folderWith("first", {"job.stdout", "job.stderr"});
  const std::string second = scratch.folderWith("second", {"job.stdout"});
  const std::string file = scratch / "plain.log";
  ScratchDir::write(file, "2026/12/17 12:00:00.000000001 plain\n");
  std::vector<std::string> refused;
  process::Result<std::vector<std::unique_ptr<Input>>> inputs =
      openInputs(optionsFor({first, file, second}, kOutStream | kErrStream), refused);
  ASSERT_TRUE(inputs.ok()) << inputs.error().text;
  struct Expected {
    std::string name, mark, jsonStream, filePath;
    StreamKind stream;
    size_t group;
  };
  // Wraps text in quotes, the form the JSON fields hold.
  const auto json = [](const std::string& text) { return "\"" + text + "\""; };
  const Expected expected[] = {
      {first + "/job.stdout", first + ":O", json(first + ":out"), json(first + "/job.stdout"), StreamKind::kOut, 0},
      {first + "/job.stderr", first + ":E", json(first + ":err"), json(first + "/job.stderr"), StreamKind::kErr, 0},
      {file, file, json(file), json(file), StreamKind::kOther, 1},
      {second + "/job.stdout", second + ":O", json(second + ":out"), json(second + "/job.stdout"), StreamKind::kOut, 2},
  };
  ASSERT_EQ(inputs.value().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Input& input = *inputs.value()[i];
    const Expected& e = expected[i];
    EXPECT_EQ(input.name, e.name);
    EXPECT_EQ(input.mark, e.mark) << e.name;
    EXPECT_EQ(input.jsonStream, e.jsonStream) << e.name;
    EXPECT_EQ(input.filePath, e.filePath) << e.name;
    EXPECT_EQ(input.stream, e.stream) << e.name;
    EXPECT_EQ(input.group, e.group) << e.name;
  }

  // One directory: its files are "O" and "E", without a path for OTLP.
  inputs = openInputs(optionsFor({first, file}, kOutStream | kErrStream), refused);
  ASSERT_TRUE(inputs.ok()) << inputs.error().text;
  ASSERT_EQ(inputs.value().size(), 3u);
  EXPECT_EQ(inputs.value()[0]->mark, "O");
  EXPECT_EQ(inputs.value()[0]->jsonStream, "\"out\"");
  EXPECT_EQ(inputs.value()[0]->filePath, "");
  // Index 2 is the plain file, after the directory's two job files.
  EXPECT_EQ(inputs.value()[2]->mark, file);
}

/// Works in `dir` until the end of the scope, then where it was.
class WorkingIn {
 public:
  // The working directory is process-wide; copies are deleted so that only one object puts it
  // back.
  explicit WorkingIn(const std::string& dir) : was_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingIn() { std::filesystem::current_path(was_); }
  WorkingIn(const WorkingIn&) = delete;
  WorkingIn& operator=(const WorkingIn&) = delete;

 private:
  std::filesystem::path was_;
};

// name, mark and jsonStream keep the PATH as written, while filePath is the absolute path with "."
// and ".." resolved, built on the working directory as the system names it.
TEST(Inputs, AFilesPathIsMadeAbsoluteAsWritten) {
  ScratchDir scratch;
  ASSERT_EQ(::mkdir((scratch / "sub").c_str(), 0700), 0);
  const std::string file = scratch / "a.log";
  ScratchDir::write(file, "2026/12/17 12:00:00.000000001 a\n");
  // The working directory as the system names it, links resolved, as getcwd gives it.
  const std::string real = std::filesystem::canonical(scratch.path()).string();
  struct Case {
    std::string path;  // as given, from the scratch folder
    std::string filePath;
  };
  // The last case climbs out of the folder and back in through its own name.
  const Case cases[] = {
      {"a.log", real + "/a.log"},
      {"./a.log", real + "/a.log"},
      {"sub/../a.log", real + "/a.log"},
      {"sub/./../sub/..//a.log", real + "/a.log"},
      {real + "/sub/../a.log", real + "/a.log"},
      {"../" + std::filesystem::path(real).filename().string() + "/a.log", real + "/a.log"},
  };
  // Set after the cases are built, so the relative paths resolve from the scratch folder.
  WorkingIn working(scratch.path());
  for (const Case& c : cases) {
    std::vector<std::string> refused;
    process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(optionsFor({c.path}), refused);
    ASSERT_TRUE(inputs.ok()) << inputs.error().text;
    ASSERT_EQ(inputs.value().size(), 1u);
    const Input& input = *inputs.value()[0];
    EXPECT_EQ(input.name, c.path);
    EXPECT_EQ(input.mark, c.path);
    EXPECT_EQ(input.jsonStream, "\"" + c.path + "\"");
    EXPECT_EQ(input.filePath, "\"" + c.filePath + "\"") << c.path;
    EXPECT_TRUE(input.named);
  }
}

// "-" names standard input: the input uses descriptor 0 as it stands, does not own it, cannot be
// opened again by name and has no filePath. Standard input is pointed at a file here, so it counts
// as a regular file.
TEST(Inputs, StandardInputIsReadWhereItStandsAndNotOwned) {
  ScratchDir scratch;
  const std::string file = scratch / "stdin.log";
  ScratchDir::write(file, "2026/12/17 12:00:00.000000001 a\n");
  // The old standard input is kept at a descriptor of 10 or above, out of the way of the dup2
  // below, and closed on exec.
  const int saved = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(saved, 0);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
  ::close(fd);
  {
    // The inputs are destroyed at the end of this block, before standard input is put back.
    std::vector<std::string> refused;
    process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(optionsFor({"-"}), refused);
    ASSERT_TRUE(inputs.ok()) << inputs.error().text;
    ASSERT_EQ(inputs.value().size(), 1u);
    const Input& input = *inputs.value()[0];
    EXPECT_EQ(input.fd, STDIN_FILENO);
    EXPECT_EQ(input.owned.get(), -1) << "standard input stays open";
    EXPECT_FALSE(input.named);
    EXPECT_EQ(input.mark, "-");
    EXPECT_EQ(input.filePath, "");
    EXPECT_TRUE(input.regularFile);
  }
  // Standard input is put back so that later tests see the descriptor they started with.
  ASSERT_EQ(::dup2(saved, STDIN_FILENO), STDIN_FILENO);
  ::close(saved);
}

}  // namespace
}  // namespace viewer
