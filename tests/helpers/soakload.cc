// Soak helper: writes a deterministic load and checks a stamped relay of it.
//
//   soakload write BYTES          writes BYTES bytes of stream "out" to descriptor 1 and of
//                                 stream "err" to descriptor 2, both at once
//   soakload check BYTES STREAM   reads a stamped relay of STREAM ("out" or "err") on standard
//                                 input and checks it byte for byte; prints "LINES BYTES"
//
// The load mixes short, long and boundary lines (4095, 4096, 4097 bytes and more), arbitrary
// bytes but LF, CRs inside lines and at the 4096 boundary, LF and CR LF line ends, and a last
// line without LF. The check expects every line as stamp, blank, its text and one LF.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr size_t kTableSize = 1 << 16;
constexpr size_t kLongest = 12000;

/// The same sequence of lines for a given stream, in the writer and in the checker.
class Load {
 public:
  Load(const std::string& stream, uint64_t bytes) : left_(bytes), state_(stream == "out" ? 0x9E3779B97F4A7C15 : 0xC2B2AE3D27D4EB4F) {
    for (size_t i = 0; i < kTableSize + kLongest; ++i) {
      char c = static_cast<char>(next() & 0xFF);
      table_[i] = c == '\n' ? 'n' : c;
    }
  }

  /// The next line as written: its text (no LF, and no CR right before its end) and its line
  /// end ("\n", "\r\n" or, for the last line, nothing). False once the load is written.
  bool nextLine(std::string_view& text, std::string_view& end) {
    if (left_ == 0) return false;
    uint64_t r = next();
    size_t length;
    switch (r % 100) {
      case 0: length = 4094 + (r >> 8) % 4; break;  // 4094 to 4097
      case 1: length = 8192; break;
      case 2: case 3: case 4: case 5: length = 4000 + (r >> 8) % 8000; break;
      default: length = (r % 100 < 75) ? (r >> 8) % 121 : 121 + (r >> 8) % 900;
    }
    text = std::string_view(table_ + (r >> 24) % kTableSize, length);
    if (length == 8192) {
      // A CR at the reader's 4096 boundary: held back, then found to be data.
      std::memcpy(boundary_, text.data(), length);
      boundary_[4095] = '\r';
      text = std::string_view(boundary_, length);
    }
    // 4095 bytes and CR LF put the CR of the line end at the boundary.
    bool crlf = length == 4095 || (r >> 40) % 8 == 0;
    if (!text.empty() && text.back() == '\r') crlf = true;  // a CR before LF belongs to the line end
    end = crlf ? "\r\n" : "\n";
    if (text.size() + end.size() > left_) {
      // The last line: cut to fit, without a line end; a trailing CR stays text then.
      text = text.substr(0, static_cast<size_t>(left_));
      end = "";
    }
    left_ -= text.size() + end.size();
    return true;
  }

 private:
  uint64_t next() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }

  uint64_t left_;
  uint64_t state_;
  char table_[kTableSize + kLongest];
  char boundary_[8192];
};

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      std::perror("soakload: write");
      std::exit(1);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void writeLoad(const char* stream, uint64_t bytes, int fd) {
  auto load = std::make_unique<Load>(stream, bytes);
  std::string out;
  out.reserve(1 << 17);
  std::string_view text, end;
  while (load->nextLine(text, end)) {
    out.append(text).append(end);
    if (out.size() >= 1 << 16) {
      writeAll(fd, out.data(), out.size());
      out.clear();
    }
  }
  writeAll(fd, out.data(), out.size());
}

/// Reads standard input in large blocks and hands out exact byte counts.
class Input {
 public:
  bool take(size_t n, std::string& into) {
    into.clear();
    while (into.size() < n) {
      if (at_ == size_ && !refill()) return false;
      size_t piece = std::min(n - into.size(), size_ - at_);
      into.append(buffer_ + at_, piece);
      at_ += piece;
    }
    return true;
  }
  bool atEnd() { return at_ == size_ && !refill(); }

 private:
  bool refill() {
    ssize_t n = ::read(0, buffer_, sizeof buffer_);
    if (n <= 0) return false;
    at_ = 0;
    size_ = static_cast<size_t>(n);
    return true;
  }
  char buffer_[1 << 20];
  size_t at_ = 0, size_ = 0;
};

bool isStamp(const std::string& s) {
  static const char kShape[] = "dddd/dd/dd dd:dd:dd.ddddddddd ";
  for (size_t i = 0; i < sizeof kShape - 1; ++i) {
    char c = s[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

int check(const char* stream, uint64_t bytes) {
  auto load = std::make_unique<Load>(stream, bytes);
  auto input = std::make_unique<Input>();
  std::string_view text, end;
  std::string got;
  uint64_t lines = 0, relayed = 0;
  while (load->nextLine(text, end)) {
    ++lines;
    if (!input->take(30, got) || !isStamp(got)) {
      std::fprintf(stderr, "soakload: %s line %llu: no stamp at relayed byte %llu\n", stream,
                   static_cast<unsigned long long>(lines), static_cast<unsigned long long>(relayed));
      return 1;
    }
    relayed += 30;
    if (!input->take(text.size() + 1, got) || got.compare(0, text.size(), text) != 0 || got.back() != '\n') {
      std::fprintf(stderr, "soakload: %s line %llu (%zu bytes): differs after relayed byte %llu\n", stream,
                   static_cast<unsigned long long>(lines), text.size(), static_cast<unsigned long long>(relayed));
      return 1;
    }
    relayed += text.size() + 1;
  }
  if (!input->atEnd()) {
    std::fprintf(stderr, "soakload: %s: more than the load after %llu lines\n", stream,
                 static_cast<unsigned long long>(lines));
    return 1;
  }
  std::printf("%llu %llu\n", static_cast<unsigned long long>(lines), static_cast<unsigned long long>(relayed));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "write") == 0) {
    uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
    std::thread err([&] { writeLoad("err", bytes, 2); });
    writeLoad("out", bytes, 1);
    err.join();
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "check") == 0) return check(argv[3], std::strtoull(argv[2], nullptr, 10));
  std::fprintf(stderr, "usage: soakload write BYTES | soakload check BYTES out|err\n");
  return 2;
}
