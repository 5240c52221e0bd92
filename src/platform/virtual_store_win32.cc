// The copies of files that Windows keeps for the programs it virtualizes: a
// 32-bit program without a manifest (FS2004), run without elevation, that
// writes under Program Files or Windows writes into the user's VirtualStore
// instead, and reads that copy from then on.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <knownfolders.h>

#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_layer.h"
#include "platform/system_library_win32.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

std::wstring win32_system::WithoutLongForm(const std::wstring& path) {
  return path.rfind(L"\\\\?\\", 0) == 0 && path.rfind(L"\\\\?\\UNC\\", 0) != 0 ? path.substr(4)
                                                                                 : path;
}

namespace {

// True when path lies inside folder, in any letter case.
bool LiesIn(const std::wstring& path, const std::wstring& folder) {
  if (folder.empty() || path.size() <= folder.size() || path[folder.size()] != L'\\') return false;
  return CompareStringOrdinal(path.data(), static_cast<int>(folder.size()), folder.data(),
                              static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

using namespace win32_system;

std::string VirtualStoreCopy(std::string_view path) {
  if (!IsPossiblePath(path)) return "";
  const std::wstring file = WithoutLongForm(ResolvedPath(WidePath(path)));
  const KNOWNFOLDERID* const virtualized[] = {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                              &FOLDERID_Windows};
  bool inVirtualized = false;
  for (const KNOWNFOLDERID* folder : virtualized) {
    inVirtualized = inVirtualized || LiesIn(file, WithoutLongForm(ShellKnownFolder(*folder)));
  }
  // Only the system drive's folders are virtualized: "C:\Program Files\..." is kept as
  // "<local application data>\VirtualStore\Program Files\...".
  if (!inVirtualized || file.size() < 3 || file[1] != L':') return "";
  const std::wstring localData = PlacedHomeFolder().empty()
                                     ? ShellKnownFolder(FOLDERID_LocalAppData)
                                     : WidePath(PlacedHomeFolder());
  if (localData.empty()) return "";
  const std::wstring copy = localData + L"\\VirtualStore" + file.substr(2);
  const std::string copyPath = Utf8Text(copy);
  return FileExists(copyPath) ? copyPath : "";
}
