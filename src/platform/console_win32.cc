// Console output, the key wait, the code page and the start-up on Windows.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_layer.h"
#include "platform/system_library_win32.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"
#include "text/encoding.h"

using namespace win32_system;

namespace {

// True for a key-down that yields a character or is a cursor, editing or
// function key; modifier and lock keys alone and key releases are none.
bool IsKeyPress(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return false;
  if (key.uChar.AsciiChar != 0) return true;
  switch (key.wVirtualKeyCode) {
    // Some consoles (wine's on a terminal) give Escape without its character.
    case VK_ESCAPE:
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_INSERT: case VK_DELETE:
      return true;
    default:
      return key.wVirtualKeyCode >= VK_F1 && key.wVirtualKeyCode <= VK_F24;
  }
}

// True when the process was started to run hidden (STARTF_USESHOWWINDOW with
// SW_HIDE, as an installer's "hidden" start asks for).
bool StartedHidden() {
  if (FaultFires(FaultPoint::kHiddenStart)) return true;
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  GetStartupInfoW(&start);
  return (start.dwFlags & STARTF_USESHOWWINDOW) != 0 && start.wShowWindow == SW_HIDE;
}

// True when the console has a window that is shown: a console made without a
// window (CREATE_NO_WINDOW) or whose window is hidden is seen by nobody.
bool ConsoleWindowShown() {
  const HWND window = GetConsoleWindow();
  if (window == nullptr || FaultFires(FaultPoint::kHiddenConsole)) return false;
  // Wine's console on a Unix terminal has a window that it never shows; the terminal is
  // what the person sees.
  if (RunningUnderWine()) return true;
  static const auto isWindowVisible =
      SystemFunction<decltype(IsWindowVisible)>(L"user32.dll", "IsWindowVisible");
  return isWindowVisible == nullptr || isWindowVisible(window) != FALSE;
}

// True when the process's window station is one a person sees: in the services' session
// (an installer deployed as SYSTEM) a console window may count as visible on a desktop that
// nobody looks at.
bool WindowStationVisible() {
  if (FaultFires(FaultPoint::kInvisibleStation)) return false;
  static const auto stationOf =
      SystemFunction<decltype(GetProcessWindowStation)>(L"user32.dll", "GetProcessWindowStation");
  static const auto informationOf = SystemFunction<decltype(GetUserObjectInformationW)>(
      L"user32.dll", "GetUserObjectInformationW");
  if (stationOf == nullptr || informationOf == nullptr) return false;
  const HWINSTA station = stationOf();
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  return station != nullptr && informationOf(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
         (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Waits for one key press on the console at standard input; returns at once
// when standard input is no console that a person can see and type into.
void WaitForConsoleKeyPress() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  // Nobody can press a key in a console nobody sees: an installer that starts the tool hidden
  // would wait for ever.
  if (StartedHidden() || !ConsoleWindowShown() || !WindowStationVisible()) return;
  // With processed input, Ctrl+C ends the process instead of arriving as a key. The console
  // is its owner's: the mode is put back as it was found.
  SetConsoleMode(input, mode | ENABLE_PROCESSED_INPUT);
  for (;;) {
    INPUT_RECORD event;
    DWORD count = 0;
    if (!ReadConsoleInputA(input, &event, 1, &count) || count == 0) break;
    if (event.EventType == KEY_EVENT && IsKeyPress(event.Event.KeyEvent)) {
      // What the key brought after it (the rest of an escape sequence, another key held
      // down) must not reach the shell; what was typed before the key was read already.
      FlushConsoleInputBuffer(input);
      break;
    }
  }
  SetConsoleMode(input, mode);
}

// Ends the process on Ctrl+C or Ctrl+Break with the status Windows gives it, so that the
// caller never reads an interrupted run as a success (wine's own handler ends it with 0).
BOOL WINAPI EndOnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void WaitForKeyPress() { WaitForConsoleKeyPress(); }

void WriteConsoleText(FILE* stream, std::string_view text) {
  (void)fflush(stream);
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  const std::wstring wide = WideText(text);
  // A console shows every character; a pipe or file gets the ANSI code page's bytes, as the
  // tool always wrote them, with "?" for a character the code page lacks: a look-alike would
  // name another folder or character.
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    DWORD written = 0;
    (void)WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string bytes;
  const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int length = WideCharToMultiByte(CP_ACP, flags, wide.data(),
                                         static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                         nullptr);
  if (length > 0) {
    bytes.resize(static_cast<size_t>(length));
    WideCharToMultiByte(CP_ACP, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                        length, nullptr, nullptr);
  }
  // Console output that cannot be written is not reported: the exit status tells the outcome.
  (void)fwrite(bytes.data(), 1, bytes.size(), stream);
  (void)fflush(stream);
}

uint32_t AnsiCodePage() { return GetACP(); }

EncodedText EncodeInAnsiCodePage(std::string_view utf8) {
  EncodedText encoded = EncodeUtf8(utf8);
  if (encoded.outcome != EncodedText::kEncoded || GetACP() == CP_UTF8) return encoded;
  encoded.bytes.clear();
  // Character by character, so that the one the code page lacks can be named.
  for (size_t at = 0; at < utf8.size();) {
    const Utf8Character character = DecodeUtf8(utf8, at);
    const std::wstring wide = WideText(utf8.substr(at, character.length));
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                                           static_cast<int>(wide.size()), bytes, sizeof bytes,
                                           nullptr, &usedDefault);
    if (length <= 0 || usedDefault) {
      encoded.outcome = EncodedText::kNotHeld;
      encoded.character = character.codePoint;
      encoded.bytes.clear();
      return encoded;
    }
    encoded.bytes.append(bytes, static_cast<size_t>(length));
    at += character.length;
  }
  return encoded;
}

void StartConsole() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleCtrlHandler(EndOnInterrupt, TRUE);
}
