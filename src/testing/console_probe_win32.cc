// A program for the terminal test (tests/terminal/terminal_test.sh), run on a real console:
//
//   console_probe notice none|hidden-start|hidden-console
//       shows a notice with that fault point armed, after putting one key press into its
//       console's input: ends with 0 when the notice waited (it took the key), 3 when it did
//       not, 2 when standard input is no console;
//   console_probe start-hidden|start-shown PROGRAM [ARGUMENTS...]
//       starts the program on this console as an installer starts it, asking for its window
//       to be hidden (SW_HIDE) or shown, and ends with its exit status.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "testing/fault_injection.h"

namespace {

constexpr int kWaited = 0;
constexpr int kDidNotWait = 3;
constexpr int kNoConsole = 2;
constexpr int kUsage = 64;

DWORD PendingEvents(HANDLE input) {
  DWORD count = 0;
  GetNumberOfConsoleInputEvents(input, &count);
  return count;
}

int ShowProbeNotice(const std::wstring& fault) {
  if (fault == L"hidden-start") {
    ArmFault(FaultPoint::kHiddenStart, 0, 1 << 30);
  } else if (fault == L"hidden-console") {
    ArmFault(FaultPoint::kHiddenConsole, 0, 1 << 30);
  } else if (fault != L"none") {
    return kUsage;
  }
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(input, &mode)) return kNoConsole;
  FlushConsoleInputBuffer(input);
  INPUT_RECORD press = {};
  press.EventType = KEY_EVENT;
  press.Event.KeyEvent.bKeyDown = TRUE;
  press.Event.KeyEvent.wRepeatCount = 1;
  press.Event.KeyEvent.wVirtualKeyCode = 'X';
  press.Event.KeyEvent.uChar.UnicodeChar = L'x';
  DWORD written = 0;
  if (!WriteConsoleInputW(input, &press, 1, &written) || written != 1) return kNoConsole;
  const DWORD before = PendingEvents(input);
  ShowNotice("probe notice");
  return PendingEvents(input) < before ? kWaited : kDidNotWait;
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
