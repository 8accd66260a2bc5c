// Test helper: prints each of its arguments, argument zero included, as hex digits on a line of
// its own, so that blanks, quotes, newlines and any bytes show as they arrived.
#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    for (const char* c = argv[i]; *c != '\0'; ++c) std::printf("%02x", static_cast<unsigned char>(*c));
    std::printf("\n");
  }
  return 0;
}
