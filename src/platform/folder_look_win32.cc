// The folders a library names, looked at on Windows, each in a thread of its
// own that the run stops waiting for when a drive or share does not answer.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/wide_win32.h"

namespace {

// How long one look may take before its drive or share counts as not answering,
// and how long all of them together may take.
constexpr DWORD kLookMilliseconds = 5000;
constexpr DWORD kAllLooksMilliseconds = 30000;

bool IsSeparator(wchar_t character) { return character == L'\\' || character == L'/'; }

// The drive or share root of the path ("C:\", "\\server\share\"); "" for a
// path that depends on the current folder or drive.
std::wstring RootOf(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && IsSeparator(path[2])) return path.substr(0, 3);
  if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return L"";
  const size_t server = path.find_first_of(L"\\/", 2);
  if (server == std::wstring::npos || server == 2) return L"";
  size_t share = path.find_first_of(L"\\/", server + 1);
  if (share == server + 1) return L"";
  if (share == std::wstring::npos) share = path.size();
  return path.substr(0, share) + L"\\";
}

// A folder given from the current one: no drive letter, no separator first.
bool IsRelative(std::string_view folder) {
  if (folder.empty() || folder.front() == '\\' || folder.front() == '/') return false;
  return folder.size() < 2 || folder[1] != ':';
}

bool NameIs(const wchar_t* name, std::wstring_view wanted) {
  return CompareStringOrdinal(name, -1, wanted.data(), static_cast<int>(wanted.size()), TRUE) ==
         CSTR_EQUAL;
}

bool EndsWith(const wchar_t* name, std::wstring_view end) {
  const std::wstring_view whole(name);
  return whole.size() > end.size() &&
         CompareStringOrdinal(whole.data() + whole.size() - end.size(),
                              static_cast<int>(end.size()), end.data(),
                              static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

// One look, as a thread does it; the thread owns it once the run stops waiting.
struct Look {
  std::wstring path;
  bool rootOnly = false;
  DWORD injectedError = 0;  // an error a test has the look's GetFileAttributesW end with
  FolderLook result;
};

void LookInside(Look* look) {
  std::wstring pattern = look->path;
  if (!IsSeparator(pattern.back())) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  const HANDLE found = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                        FindExSearchNameMatch, nullptr, 0);
  if (found == INVALID_HANDLE_VALUE) return;
  do {
    const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && NameIs(entry.cFileName, L"scenery")) look->result.scenerySubfolder = true;
    if (!folder && EndsWith(entry.cFileName, L".bgl")) look->result.bglFile = true;
  } while (FindNextFileW(found, &entry));
  FindClose(found);
}

DWORD WINAPI DoLook(void* parameter) {
  auto* look = static_cast<Look*>(parameter);
  const DWORD attributes = look->injectedError != 0 ? INVALID_FILE_ATTRIBUTES
                                                     : GetFileAttributesW(look->path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = look->injectedError != 0 ? look->injectedError : GetLastError();
    const bool gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    look->result.state = gone && !look->rootOnly ? FolderState::kNotFound : FolderState::kNoAnswer;
    return 0;
  }
  look->result.state = FolderState::kThere;
  if (!look->rootOnly && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) LookInside(look);
  return 0;
}

// The look at path, done in a thread that is waited for at most milliseconds:
// a look that takes longer is left to its thread and counts as no answer.
FolderLook LookWithin(const std::wstring& path, bool rootOnly, DWORD milliseconds) {
  // Decided here, not in the thread, which may outlive the run's wait.
  if (FaultFires(FaultPoint::kFolderLookTimeout)) return {FolderState::kNoAnswer, false, false};
  DWORD injected = 0;
  if (FaultFires(FaultPoint::kFolderLookNotFound)) {
    injected = ERROR_PATH_NOT_FOUND;
  } else if (FaultFires(FaultPoint::kFolderLookError)) {
    injected = ERROR_ACCESS_DENIED;
  }
  auto* look = new Look{path, rootOnly, injected, {}};
  const HANDLE thread = CreateThread(nullptr, 0, DoLook, look, 0, nullptr);
  if (thread == nullptr) {
    DoLook(look);
  } else if (WaitForSingleObject(thread, milliseconds) != WAIT_OBJECT_0) {
    CloseHandle(thread);
    return {FolderState::kNoAnswer, false, false};  // the thread still uses look
  } else {
    CloseHandle(thread);
  }
  const FolderLook result = look->result;
  delete look;
  return result;
}

}  // namespace

std::vector<FolderLook> LookAtFolders(std::string_view /*libraryPath*/,
                                      std::string_view simulatorFolder,
                                      const std::vector<std::string>& folders) {
  // A drive without a disk answers at once instead of asking for one.
  const UINT earlierMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const ULONGLONG deadline = GetTickCount64() + kAllLooksMilliseconds;
  std::map<std::wstring, bool> rootAnswers;
  std::vector<FolderLook> looks;
  looks.reserve(folders.size());
  for (const std::string& folder : folders) {
    const std::string path = IsRelative(folder) && !simulatorFolder.empty()
                                 ? std::string(simulatorFolder) + "\\" + folder
                                 : folder;
    std::wstring root = RootOf(WideText(path));
    const ULONGLONG now = GetTickCount64();
    if (root.empty() || now >= deadline) {
      looks.push_back({});
      continue;
    }
    // kernel32's own mapping: the .exe imports nothing beyond kernel32 and msvcrt.
    std::wstring upper(root.size(), L'\0');
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, root.data(),
                      static_cast<int>(root.size()), upper.data(), static_cast<int>(upper.size()),
                      nullptr, nullptr, 0) == static_cast<int>(root.size())) {
      root = upper;
    }
    const DWORD left = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kLookMilliseconds));
    const auto known = rootAnswers.find(root);
    const bool answers =
        known != rootAnswers.end()
            ? known->second
            : (rootAnswers[root] = LookWithin(root, true, left).state == FolderState::kThere);
    looks.push_back(answers ? LookWithin(WidePath(path), false, left)
                            : FolderLook{FolderState::kNoAnswer, false, false});
  }
  SetErrorMode(earlierMode);
  return looks;
}

std::string OpenablePath(std::string_view /*libraryPath*/, std::string_view simulatorPath) {
  return std::string(simulatorPath);
}
