// The user at the computer's console, on Windows: an installer elevated with another
// account's password, or deployed as SYSTEM, runs as an account whose own files are not
// the files of the person at the computer.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <wtsapi32.h>

#include <string>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_library_win32.h"
#include "platform/wide_win32.h"

namespace {

// The name of the user of the active console session; "" when nobody is there.
std::wstring ConsoleSessionUser() {
  static const auto query = SystemFunction<decltype(WTSQuerySessionInformationW)>(
      L"wtsapi32.dll", "WTSQuerySessionInformationW");
  static const auto freeMemory =
      SystemFunction<decltype(WTSFreeMemory)>(L"wtsapi32.dll", "WTSFreeMemory");
  const DWORD session = WTSGetActiveConsoleSessionId();
  if (query == nullptr || freeMemory == nullptr || session == 0xFFFFFFFF) return L"";
  LPWSTR name = nullptr;
  DWORD size = 0;
  if (!query(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &name, &size)) return L"";
  std::wstring user = name == nullptr ? L"" : name;
  freeMemory(name);
  return user;
}

// The name of the account this process runs as; "" when it cannot be had.
std::wstring RunningUser() {
  static const auto getUserName =
      SystemFunction<decltype(GetUserNameW)>(L"advapi32.dll", "GetUserNameW");
  wchar_t name[257];
  DWORD size = sizeof name / sizeof name[0];
  if (getUserName == nullptr || !getUserName(name, &size) || size == 0) return L"";
  return std::wstring(name, size - 1);
}

}  // namespace

std::string OtherConsoleUser() {
  const bool other = FaultFires(FaultPoint::kOtherConsoleUser);
  const std::wstring console = ConsoleSessionUser();
  if (!other && console.empty()) return "";
  const std::wstring running = RunningUser();
  // Account names are compared as Windows compares them, without regard to case.
  if (!other && (running.empty() ||
                 CompareStringOrdinal(console.c_str(), -1, running.c_str(), -1, TRUE) ==
                     CSTR_EQUAL)) {
    return "";
  }
  return console.empty() ? "the user at the console" : Utf8Text(console);
}
