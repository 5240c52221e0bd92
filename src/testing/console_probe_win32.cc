// A program for the terminal test (tests/terminal/terminal_test.sh), run on a real console:
//
//   console_probe notice none|hidden-start|hidden-console|invisible-station
//       shows a notice with that fault point armed, after putting one key press into its
//       console's input: ends with 0 when the notice waited (it took the key), 3 when it did
//       not, 2 when standard input is no console;
//   console_probe notice keeps-mode|drops-the-rest
//       likewise without a fault, with the console's input mode changed first, or two more
//       key presses queued after the first: 0 when the notice waited and then left the mode
//       as it found it, or left none of the keys after the first; 4 when it did not;
//   console_probe start-hidden|start-shown PROGRAM [ARGUMENTS...]
//       starts the program on this console as an installer starts it, asking for its window
//       to be hidden (SW_HIDE) or shown, and ends with its exit status.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwctype>
#include <string>

#include "platform/platform.h"
#include "testing/fault_injection.h"

namespace {

constexpr int kWaited = 0;
constexpr int kDidNotWait = 3;
constexpr int kNoConsole = 2;
constexpr int kLeftBehind = 4;
constexpr int kUsage = 64;

DWORD PendingEvents(HANDLE input) {
  DWORD count = 0;
  GetNumberOfConsoleInputEvents(input, &count);
  return count;
}

bool QueueKey(HANDLE input, wchar_t character) {
  INPUT_RECORD press = {};
  press.EventType = KEY_EVENT;
  press.Event.KeyEvent.bKeyDown = TRUE;
  press.Event.KeyEvent.wRepeatCount = 1;
  press.Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(towupper(character));
  press.Event.KeyEvent.uChar.UnicodeChar = character;
  DWORD written = 0;
  return WriteConsoleInputW(input, &press, 1, &written) && written == 1;
}

int ShowProbeNotice(const std::wstring& fault) {
  if (fault == L"hidden-start") {
    ArmFault(FaultPoint::kHiddenStart, 0, 1 << 30);
  } else if (fault == L"hidden-console") {
    ArmFault(FaultPoint::kHiddenConsole, 0, 1 << 30);
  } else if (fault == L"invisible-station") {
    ArmFault(FaultPoint::kInvisibleStation, 0, 1 << 30);
  } else if (fault != L"none" && fault != L"keeps-mode" && fault != L"drops-the-rest") {
    return kUsage;
  }
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(input, &mode)) return kNoConsole;
  // A mode the wait changes: it needs processed input for Ctrl+C.
  const DWORD changed = mode & ~DWORD{ENABLE_PROCESSED_INPUT};
  if (fault == L"keeps-mode" && !SetConsoleMode(input, changed)) return kNoConsole;
  FlushConsoleInputBuffer(input);
  if (!QueueKey(input, L'x')) return kNoConsole;
  const DWORD before = PendingEvents(input);
  if (fault == L"drops-the-rest" && (!QueueKey(input, L'y') || !QueueKey(input, L'z'))) {
    return kNoConsole;
  }
  ShowNotice("probe notice");
  const DWORD after = PendingEvents(input);
  DWORD modeAfter = 0;
  GetConsoleMode(input, &modeAfter);
  SetConsoleMode(input, mode);
  if (fault == L"drops-the-rest") return after == 0 ? kWaited : after == 2 ? kLeftBehind
                                                                              : kDidNotWait;
  if (after >= before) return kDidNotWait;
  return fault == L"keeps-mode" && modeAfter != changed ? kLeftBehind : kWaited;
}

// The argument quoted as the runtime's start-up splits it back.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

int StartOnThisConsole(bool hidden, int argc, wchar_t** argv) {
  std::wstring commandLine;
  for (int i = 0; i < argc; ++i) commandLine += (i == 0 ? L"" : L" ") + Quoted(argv[i]);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESHOWWINDOW;
  start.wShowWindow = static_cast<WORD>(hidden ? SW_HIDE : SW_SHOWNORMAL);
  PROCESS_INFORMATION started;
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &start, &started)) {
    return kUsage;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(started.hProcess, &status);
  CloseHandle(started.hProcess);
  CloseHandle(started.hThread);
  return static_cast<int>(status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  StartConsole();
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"notice" && argc == 3) return ShowProbeNotice(argv[2]);
  if ((mode == L"start-hidden" || mode == L"start-shown") && argc > 2) {
    return StartOnThisConsole(mode == L"start-hidden", argc - 2, argv + 2);
  }
  return kUsage;
}
