// seal-value: seals the plain value on standard input (every byte of it, or one line typed
// without echo at a terminal) under the deployment's sealing key with a fresh random nonce, and
// prints the sealed value text and a line feed.
#include <unistd.h>

#include <optional>
#include <string>

#include "process/error.h"
#include "process/log_line.h"
#include "process/tool_main.h"
#include "process/writer.h"
#include "sealedexec/seal.h"
#include "sealedexec/sealing_key.h"
#include "sealedexec/secret_input.h"
#include "sealedexec/protect_memory.h"
#include "sealedexec/wipe.h"

namespace {

constexpr process::ToolInfo kTool{"seal-value", "< PLAIN-VALUE",
    "Seals the bytes on standard input under the deployment's sealing key and prints the\n"
    "sealed value for sealed-exec documents.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<process::ExitCode> answered = process::startTool(argc, argv, kTool)) process::endTool(*answered);
  if (argc > 1) {
    process::fatal(process::formatMessage("Unexpected arguments. %s < plain-value",
                                          {process::toolName(argc, argv, "seal-value")}));
  }
  // The plain value and the key are in memory from here on.
  if (process::MaybeError err = sealedexec::protectMemory()) process::fatal(err->text);
  process::Result<const sealedexec::Key*> key = sealedexec::sealingKey();
  if (!key.ok()) process::fatal(key.error().text);
  process::Result<std::string> plain = sealedexec::readPlainValue(STDIN_FILENO, STDERR_FILENO);
  if (!plain.ok()) process::fatal(process::formatMessage("Unable to read stdin: %s", {plain.error().text}));

  std::string sealed = sealedexec::Seal(plain.value(), *key.value());
  sealedexec::wipe(plain.value());
  sealedexec::wipeSealingKey();
  if (sealed.empty()) process::fatal("Unable to seal the value: the crypto library cannot start");
  sealed += '\n';
  process::FdWriter out = process::standardOutput();
  // A reader gone from standard output ends the tool by SIGPIPE; another failure is the report.
  process::endTool({0, out.write(sealed).err});
}
