// Replacing a file by a new one on Windows (ReplaceFileW), so that it keeps its
// identity, and what a replace left half done: the old file is moved to a name
// beside it before the new one takes its place, and a run that finds nothing
// at the file's name puts that copy back.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

// The old file's name while the new one takes its place: beside it, so that the move is a
// rename on one volume.
std::wstring ReplacedCopyName(const std::wstring& target) { return target + L".sceneryreg-old"; }

// Leaves what Windows leaves when ReplaceFileW fails with error, for a test
// that injects it: the old file gone from its name, or under the backup's name.
void LeaveWhatAFailedReplaceLeaves(DWORD error, const std::wstring& target,
                                   const std::wstring& backup) {
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
    // Moved away first: a file that a handle holds open (the edit lock's) keeps its name
    // until the handle is closed when it is deleted where it stands.
    const std::wstring gone = target + L".sceneryreg-gone";
    if (MoveFileExW(target.c_str(), gone.c_str(), 0)) DeleteFileW(gone.c_str());
  } else if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    MoveFileExW(target.c_str(), backup.c_str(), 0);
  }
}

// The path as the file system's own rename takes it: the full path in the NT form.
std::wstring NtPath(const std::wstring& path) {
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()),
                                        full.data(), nullptr);
  if (length == 0 || length >= full.size()) return L"";
  full.resize(length);
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Gives the open file the name path, replacing nothing there; false when it cannot.
bool RenameOpenFile(HANDLE file, const std::wstring& path) {
  const std::wstring name = NtPath(path);
  if (name.empty()) return false;
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  memcpy(rename->FileName, name.data(), rename->FileNameLength);
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

bool LeftHalfDone(DWORD replaceFailure) {
  return replaceFailure == ERROR_UNABLE_TO_MOVE_REPLACEMENT ||
         replaceFailure == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

bool SomethingAt(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool NothingAt(const std::wstring& path) {
  if (SomethingAt(path)) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool ReplaceKeepingIdentity(const std::wstring& temporary, const std::wstring& target) {
  const std::wstring backup = ReplacedCopyName(target);
  // Left by an earlier replace while the file is there: no whole copy that anyone needs.
  DeleteFileW(backup.c_str());
  DWORD error = TakeInjectedReplaceError();
  if (error != 0) {
    LeaveWhatAFailedReplaceLeaves(error, target, backup);
  } else if (ReplaceFileW(target.c_str(), temporary.c_str(), backup.c_str(), 0, nullptr,
                          nullptr)) {
    DeleteFileW(backup.c_str());
    return true;
  } else {
    error = GetLastError();
  }
  // Moving the new file in failed after the old one left its name (for the backup's name, or
  // gone): the old one goes back, or where it is gone the new one takes the empty place.
  // Neither file is deleted while nothing is at the target's name.
  if (LeftHalfDone(error) && NothingAt(target)) {
    if (!SomethingAt(backup)) {
      if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
      KeepWholeCopy(temporary, target);
    } else if (!MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      KeepWholeCopy(temporary, target);
    }
  } else if (!NothingAt(target)) {
    DeleteFileW(backup.c_str());
  }
  SetLastError(error);
  return false;
}

void KeepWholeCopy(const std::wstring& temporary, const std::wstring& target) {
  const std::wstring copy = ReplacedCopyName(target);
  // The old file, when the replace left it there, is the copy to put back; else the new one,
  // which is complete.
  const bool kept = SomethingAt(copy) || MoveFileExW(temporary.c_str(), copy.c_str(),
                                                     MOVEFILE_WRITE_THROUGH);
  WriteStandardError(Utf8Text(target) + " is missing: replacing it by its new content was " +
                     "left half done, and neither the old nor the new file could be put in " +
                     "its place. " +
                     (kept ? "Its whole content is kept in " + Utf8Text(copy) +
                                 ", which the next run of sceneryreg puts back."
                           : "Its new content is kept in " + Utf8Text(temporary) + ".") +
                     "\r\n");
}

}  // namespace win32_system

using namespace win32_system;

ReplacedCopy RecoverInterruptedReplace(std::string_view path) {
  if (!IsPossiblePath(path)) return {};
  std::wstring target = ResolvedPath(WidePath(path));
  const bool present = !target.empty();
  if (!present) target = WidePath(path);
  const std::wstring copyPath = ReplacedCopyName(target);
  ReplacedCopy copy{Utf8Text(copyPath), ReplacedCopyFate::kNone};
  // Judged by what was opened (a folder too), never through a link, and moved or removed as that.
  const HANDLE file =
      CreateFileW(copyPath.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // One that cannot be opened now (another run's, being deleted) matters only in place of a
    // missing library.
    const DWORD error = GetLastError();
    if (!present && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      copy.fate = ReplacedCopyFate::kKept;
    }
    return copy;
  }
  constexpr DWORD kNoFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & kNoFile) != 0 || information.nNumberOfLinks != 1 ||
      !IsOwnedByThisUser(file)) {
    copy.fate = ReplacedCopyFate::kNotTrusted;
  } else if (present) {
    FILE_DISPOSITION_INFO remove = {TRUE};
    copy.fate = SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove)
                    ? ReplacedCopyFate::kRemoved
                    : ReplacedCopyFate::kNone;
  } else {
    copy.fate = RenameOpenFile(file, target) ? ReplacedCopyFate::kPutBack : ReplacedCopyFate::kKept;
  }
  CloseHandle(file);
  return copy;
}
