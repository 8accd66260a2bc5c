#include "sealedexec/terminal_value.h"

#include <sodium.h>

#include <cstring>

#include "sealedexec/quiet_terminal.h"
#include "sealedexec/wipe.h"

namespace sealedexec {

void TerminalValue::append(std::string_view bytes) {
  reserveWiped(value_, bytes.size());
  value_.append(bytes);
}

bool TerminalValue::add(std::string_view piece) {
  for (char c : piece) {
    // Outside a paste only its start counts as a mark, inside only its end.
    std::string_view mark = inPaste_ ? kPasteEnd : kPasteStart;
    if (markSize_ > 0 || c == mark[0]) {
      mark_[markSize_++] = c;
      if (std::string_view(mark_, markSize_) == mark) {
        clearMark();
        if (inPaste_) return false;
        inPaste_ = pasted_ = true;
        continue;
      }
      if (mark.starts_with(std::string_view(mark_, markSize_))) continue;
      // Not a mark after all: what came before `c` is text, and `c` is taken as any byte.
      append(std::string_view(mark_, markSize_ - 1));
      clearMark();
      if (c == mark[0]) {
        mark_[markSize_++] = c;
        continue;
      }
    }
    if (!inPaste_ && c == '\n') return false;
    append(std::string_view(&c, 1));
  }
  return true;
}

void TerminalValue::finish() {
  append(std::string_view(mark_, markSize_));
  clearMark();
}

void TerminalValue::clearMark() {
  sodium_memzero(mark_, sizeof mark_);
  markSize_ = 0;
}

}  // namespace sealedexec
