// Names in a folder, on Windows, whose file names ignore letter case.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"

// Looks names up through the Windows file search, after a check that the path is possible, and
// gives them back as UTF-8. The lookup of one name returns at most one path, in the spelling the
// search reports; the listing returns bare names without the folder, and an empty list also when
// the search cannot start.
std::vector<std::string> PathsOfNameInAnyCase(std::string_view folder, std::string_view name) {
  const std::string path = std::string(folder) + "\\" + std::string(name);
  if (!IsPossiblePath(path)) return {};
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(WidePath(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Something that cannot be looked at is taken as there, so that reading it tells why.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return {path};
  }
  FindClose(search);
  // For folder C:\a and name README.TXT, a file stored as ReadMe.txt gives C:\a\ReadMe.txt.
  return {std::string(folder) + "\\" + Utf8Text(found.cFileName)};
}

std::vector<std::string> NamesInFolder(std::string_view folder) {
  std::vector<std::string> names;
  const std::string pattern = std::string(folder) + "\\*";
  if (!IsPossiblePath(pattern)) return names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(WidePath(pattern).c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name(found.cFileName);
    // The pattern * also matches the entries for the folder itself and its parent.
    if (name != L"." && name != L"..") names.push_back(Utf8Text(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}
