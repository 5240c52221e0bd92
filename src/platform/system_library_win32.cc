// The system's DLLs, loaded from the system folder alone.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "platform/system_library_win32.h"

#include <shlobj.h>

#include <string>

#include "platform/fault.h"
#include "platform/win32_internal.h"

namespace {

// The system folder, without a "\" at its end; "" when it cannot be had.
std::wstring SystemFolder() {
  const UINT needed = GetSystemDirectoryW(nullptr, 0);
  if (needed == 0) return L"";
  std::wstring folder(needed, L'\0');
  const UINT length = GetSystemDirectoryW(folder.data(), needed);
  if (length == 0 || length >= needed) return L"";
  folder.resize(length);
  return folder;
}

HMODULE LoadSystemLibrary(const wchar_t* library) {
  if (!FaultFires(FaultPoint::kSearchFlagsUnsupported)) {
    const HMODULE loaded = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loaded != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return loaded;
  }
  // A Windows that knows no search flags: by its full path, so that the DLLs it needs are looked
  // for in its own folder, the system folder, first, and never in the program's.
  const std::wstring folder = SystemFolder();
  if (folder.empty()) return nullptr;
  return LoadLibraryExW((folder + L"\\" + library).c_str(), nullptr,
                        LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

bool LimitDllSearchToSystemFolder() {
  // Looked up, not imported: a Windows without it must still start the tool.
  using SetDefaultDllDirectoriesFunction = BOOL WINAPI(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefaultDllDirectories =
      kernel == nullptr || FaultFires(FaultPoint::kDllDirectoriesUnsupported) ? nullptr
                        : reinterpret_cast<SetDefaultDllDirectoriesFunction*>(
                              reinterpret_cast<void (*)()>(
                                  GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefaultDllDirectories != nullptr &&
      setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE) {
    return true;
  }
  // Without it, at least the current folder leaves the search.
  SetDllDirectoryW(L"");
  return false;
}

std::string OpenDllSearchRefusal(bool searchLimited) {
  if (searchLimited || !win32_system::RunsElevated()) return "";
  return "This Windows cannot keep the folder of sceneryreg.exe out of the search for the DLLs "
         "that system DLLs load (SetDefaultDllDirectories is missing: on Windows 7 it comes "
         "with the update KB2533623), so an elevated run could load a DLL planted there. "
         "Install that update, or run the tool without elevation. Nothing was changed.\r\n";
}

FARPROC SystemProcedure(const wchar_t* library, const char* name) {
  const HMODULE loaded = LoadSystemLibrary(library);
  return loaded == nullptr ? nullptr : GetProcAddress(loaded, name);
}

std::wstring ShellKnownFolder(const KNOWNFOLDERID& id) {
  static const auto getKnownFolderPath =
      SystemFunction<decltype(SHGetKnownFolderPath)>(L"shell32.dll", "SHGetKnownFolderPath");
  static const auto freeTaskMemory =
      SystemFunction<decltype(CoTaskMemFree)>(L"ole32.dll", "CoTaskMemFree");
  if (getKnownFolderPath == nullptr || freeTaskMemory == nullptr) return L"";
  PWSTR path = nullptr;
  std::wstring found;
  if (getKnownFolderPath(id, 0, nullptr, &path) == S_OK && path != nullptr) found = path;
  freeTaskMemory(path);
  return found;
}
