#include "viewer/view.h"

#include <string>

#include "process/tool_info.h"
#include "viewer/inputs.h"
#include "viewer/merger.h"
#include "viewer/message.h"
#include "viewer/options.h"

namespace viewer {

int runView(int argc, char** argv, process::Writer& out, process::Writer& err) {
  process::Result<Options> options = parseOptions(argc, argv);
  if (!options.ok()) {
    (void)err.write(messageLine(options.error().text) + "Try 'chronicle-view --help' for more information.\n");
    return kStatusTrouble;
  }
  if (options.value().help || options.value().version) {
    const std::string text =
        options.value().help ? usageText() : process::versionText({"chronicle-view", "", ""});
    return out.write(text).err ? kStatusTrouble : 0;
  }
  // Every input is opened before anything is shown, so that a bad PATH stops the tool cleanly.
  process::Result<std::vector<std::unique_ptr<Input>>> inputs = openInputs(options.value());
  if (!inputs.ok()) {
    (void)err.write(messageLine(inputs.error().text));
    return kStatusTrouble;
  }
  return Merger(inputs.value(), options.value(), out, err).run();
}

}  // namespace viewer
