// The current folder and the program's path on Windows.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <direct.h>

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"

// Reads and sets the process's current folder through wide-character calls, with UTF-8 for the
// callers. An empty string means the folder could not be read.
std::string CurrentFolder() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return "";
  std::wstring folder(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, folder.data());
  // On success length leaves out the closing zero that needed counts: 4 against 5 for C:\a.
  if (length == 0 || length >= needed) return "";
  folder.resize(length);
  return Utf8Text(folder);
}

std::string_view FolderSeparator() { return "\\"; }

bool ChangeFolder(std::string_view path) {
  return IsPossiblePath(path) && _wchdir(WidePath(path).c_str()) == 0;
}

std::string ProgramPathForFolderLookup(std::string_view argumentZero) {
  return std::string(argumentZero);
}
