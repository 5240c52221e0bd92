// The Windows start-up: the DLL search limited to the system folder, then the command line in
// UTF-16 (built with -municode), as the runtime splits it and expands its wildcards, handed on
// in UTF-8.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>
#include <string_view>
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

namespace {

// True when the command line after the program's name is "/?" alone, which the runtime's
// wildcard expansion may have turned into the names of files.
bool AsksForUsage() {
  std::wstring_view line = GetCommandLineW();
  // The program's name: quoted, or up to the first blank.
  size_t end = 0;
  if (!line.empty() && line.front() == L'"') {
    end = line.find(L'"', 1);
    end = end == std::wstring_view::npos ? line.size() : end + 1;
  } else {
    end = line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = line.size();
  }
  line.remove_prefix(end);
  while (!line.empty() && (line.front() == L' ' || line.front() == L'\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == L' ' || line.back() == L'\t')) line.remove_suffix(1);
  return line == L"/?";
}

}  // namespace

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
  if (AsksForUsage()) arguments = {arguments.empty() ? std::string() : arguments.front(), "/?"};
  return RunSceneryReg(arguments);
}
