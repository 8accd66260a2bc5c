#include "sealedexec/key_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include "process/system_call.h"
#include "process/system_error.h"
#include "sealedexec/base64.h"
#include "sealedexec/wipe.h"

namespace sealedexec {
namespace {

/// A key file is 44 characters and a little white space; anything much larger is not one.
constexpr size_t kKeyFileLimit = 4096;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

process::Error unreadable(const std::string& path, std::string_view reason) {
  return process::errorf("Unable to read sealing key file %s: %s", {path, reason});
}

process::Error invalid(const std::string& path, std::string_view reason) {
  return process::errorf("Invalid sealing key file %s: %s", {path, reason});
}

/// Reads at most kKeyFileLimit + 1 bytes of `fd` into `content`, reserved up front so the
/// secret is never copied by a reallocation.
process::MaybeError readSmallFile(int fd, const std::string& path, std::string& content) {
  content.assign(kKeyFileLimit + 1, '\0');
  size_t done = 0;
  while (done < content.size()) {
    process::Result<size_t> n = process::readSome(fd, content.data() + done, content.size() - done);
    if (!n.ok()) return unreadable(path, n.error().text);
    if (n.value() == 0) break;
    done += n.value();
  }
  content.resize(done);
  return std::nullopt;
}

/// Refuses a file that others may read or write: its key may be known to anyone.
process::MaybeError checkPrivate(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unreadable(path, process::systemErrorText(errno));
  if ((st.st_mode & S_IRWXO) != 0) return invalid(path, "readable or writable by others");
  return std::nullopt;
}

}  // namespace

/// Opens `path` for reading. Non-blocking, so that a FIFO is opened without waiting for a writer;
/// readSome waits for the data of one that has a writer.
process::Result<process::UniqueFd> openKeyFile(const std::string& path) {
  process::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return unreadable(path, process::systemErrorText(errno));
  return fd;
}

process::MaybeError readKeyFrom(int fd, const std::string& path, Key& key) {
  std::string content;
  process::MaybeError err = readSmallFile(fd, path, content);
  std::optional<std::string> decoded;
  if (!err) err = checkPrivate(fd, path);
  if (!err && content.size() > kKeyFileLimit) err = invalid(path, "larger than a key file can be");
  if (!err) decoded = decodeBase64(trimmed(content));
  if (!err && !decoded) err = invalid(path, "not standard padded base64");
  if (!err && decoded->size() != key.size()) {
    err = invalid(path, process::formatMessage("holds %s bytes, a key is 32", {std::to_string(decoded->size())}));
  }
  if (!err) std::copy(decoded->begin(), decoded->end(), key.begin());
  wipe(content);
  if (decoded) wipe(*decoded);
  return err;
}

std::string keyFilePath(const char* variable, bool setId) {
  if (setId || variable == nullptr || *variable == '\0') return kBuiltInKeyFile;
  return variable;
}

process::MaybeError readKeyFile(const std::string& path, Key& key) {
  process::Result<process::UniqueFd> fd = openKeyFile(path);
  if (!fd.ok()) return fd.error();
  return readKeyFrom(fd.value().get(), path, key);
}

}  // namespace sealedexec
