// A DLL that stands in for a system DLL planted beside the tool. Loaded, it leaves a file named
// after itself with ".loaded" added, beside itself, so that a test can tell that it was loaded.
// Touch is an entry for rundll32, which shows that a planted DLL is seen when a program does
// load it.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 16];
  const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  lstrcatW(path, L".loaded");
  const HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  return TRUE;
}

extern "C" __declspec(dllexport) void CALLBACK Touch(HWND /*window*/, HINSTANCE /*instance*/,
                                                     LPSTR /*commandLine*/, int /*show*/) {}
