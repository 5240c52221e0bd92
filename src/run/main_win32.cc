// The Windows start-up: the DLL search limited to the system folder, then the command line in
// UTF-16 (built with -municode), as the runtime splits it and expands its wildcards, handed on
// in UTF-8.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_library_win32.h"
#include "platform/wide_win32.h"
#include "run/run_control.h"

// Asks the runtime's start-up to expand wildcards in the command line's arguments; the wide
// start-up takes the same request.
extern "C" {
int _dowildcard = -1;
}

int wmain(int argc, wchar_t** argv) {
  // Before anything can load a DLL: none may come from the tool's folder or the current one.
  const bool searchLimited = LimitDllSearchToSystemFolder();
  StartConsole();
  const std::string refusal = OpenDllSearchRefusal(searchLimited);
  if (!refusal.empty()) {
    WriteStandardError(refusal);
    return 1;
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8Text(argv[i]));
  return RunSceneryReg(arguments);
}
