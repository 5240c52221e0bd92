// WriteWholeFile, ReplaceWholeFile and WriteNewFile on Windows: a new file
// written beside the target and put in its place.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

// How often, and how far apart, a replace that another program's open handle
// refused is tried.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplaceRetryMilliseconds = 50;

// True when the existing disk file at path may be written now: access granted,
// and no other program holding it without sharing; *mayDelete tells whether it
// may also be replaced, which deletes it.
bool MayWrite(const std::wstring& path, bool* mayDelete) {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!FaultFires(FaultPoint::kDeleteRefused)) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  *mayDelete = file != INVALID_HANDLE_VALUE;
  if (!*mayDelete) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool diskFile = GetFileType(file) == FILE_TYPE_DISK && !IsFolder(file);
  CloseHandle(file);
  return diskFile;
}

// Creates a new file beside the target under a name no other file has, with
// the given attributes; *temporary receives its path.
HANDLE CreateTemporary(const std::wstring& folderPrefix, DWORD attributes,
                       std::wstring* temporary) {
  if (FaultFires(FaultPoint::kFolderRefusesNewFile)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (FaultFires(FaultPoint::kCreateTemporary)) {
    SetLastError(ERROR_DISK_FULL);
    return INVALID_HANDLE_VALUE;
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Opened without sharing, so that the next run's tidying cannot remove it while it is written.
    *temporary = folderPrefix + kTemporaryPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++) +
                 kTemporarySuffix;
    const HANDLE file = CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// True under wine, whose ReplaceFileW moves the target away and deletes it before it moves the
// new file in: a run ended between the two would leave no library at all. A move over the
// target keeps all that wine keeps of a file (its attributes come with the temporary file).
bool ReplaceIsInTwoSteps() {
  const HMODULE system = GetModuleHandleW(L"ntdll.dll");
  return system != nullptr && GetProcAddress(system, "wine_get_version") != nullptr;
}

// Puts the temporary file in the place of the target. An existing target is
// replaced so that it keeps its ACL, owner, alternate data streams, creation
// time, attributes and object ID; on a volume that cannot do that, and under
// wine, the temporary file is moved over it.
bool MoveOver(const std::wstring& from, const std::wstring& to, bool targetExists) {
  if (FaultFires(FaultPoint::kReplace)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  if (targetExists && !ReplaceIsInTwoSteps()) {
    bool replaced;
    if (FaultFires(FaultPoint::kReplaceUnsupported)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      replaced = false;
    } else {
      replaced = ReplaceFileW(to.c_str(), from.c_str(), nullptr, 0, nullptr, nullptr);
    }
    if (replaced) return true;
    const DWORD failure = GetLastError();
    if (failure != ERROR_NOT_SUPPORTED && failure != ERROR_INVALID_FUNCTION &&
        failure != ERROR_INVALID_PARAMETER) {
      return false;
    }
  }
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

}  // namespace win32_system

using namespace win32_system;

FileErrorCode WriteFileBytes(std::string_view path, std::string_view text,
                             const FileVersion* readVersion) {
  if (!IsPossiblePath(path)) return kFileRefused;
  std::wstring target = WidePath(path);

  const DWORD targetAttributes = GetFileAttributesW(target.c_str());
  const bool targetExists = targetAttributes != INVALID_FILE_ATTRIBUTES;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  bool mayDelete = true;
  if (targetExists) {
    // Through a symbolic link the file it points to is replaced, and the link stays. (Wine
    // shows a link of the Unix file system as a plain file, so every path is resolved.)
    const std::wstring resolved = ResolvedPath(target);
    if (!resolved.empty()) target = resolved;
    if ((targetAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
        !MayWrite(target, &mayDelete)) {
      return kFileRefused;
    }
    const DWORD kept = GetFileAttributesW(target.c_str()) &
                       (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (kept != 0) attributes = kept;
    // A replace would leave the other names with the old content, and needs the right to
    // delete the file. Wine moves nothing over a file that any handle holds open, as the
    // run's own edit lock does, whatever it shares.
    BY_HANDLE_FILE_INFORMATION information;
    if (FileIdentity(target, &information) &&
        (information.nNumberOfLinks > 1 || !mayDelete ||
         (ReplaceIsInTwoSteps() && IsLockedByThisProcess(information)))) {
      return RewriteInPlace(target, information, text, readVersion);
    }
  } else if (readVersion != nullptr) {
    return kFileChanged;
  }

  std::wstring temporary;
  const HANDLE file = CreateTemporary(WideFolderPrefix(target), attributes, &temporary);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder that takes no new file, holding a file that may be written.
    BY_HANDLE_FILE_INFORMATION information;
    if (targetExists && GetLastError() == ERROR_ACCESS_DENIED &&
        FileIdentity(target, &information)) {
      return RewriteInPlace(target, information, text, readVersion);
    }
    return kFileRefused;
  }
  const bool written = WriteAll(file, text) && Flush(file);
  const bool closed = Close(file);
  FileErrorCode outcome = kFileWriteFailed;
  // Another program that has the target open for a moment (a run of this tool testing that
  // it exists, a virus scanner, an indexer) makes the replace fail; it is tried again.
  for (int attempt = 0; written && closed && attempt < kReplaceAttempts; ++attempt) {
    if (!StillTheVersionRead(target, readVersion)) {
      outcome = kFileChanged;
      break;
    }
    if (MoveOver(temporary, target, targetExists)) return kFileOk;
    const DWORD failure = GetLastError();
    if (failure != ERROR_ACCESS_DENIED && failure != ERROR_SHARING_VIOLATION &&
        failure != ERROR_LOCK_VIOLATION) {
      break;
    }
    Sleep(kReplaceRetryMilliseconds);
  }
  const DWORD failure = GetLastError();
  DeleteFileW(temporary.c_str());
  // A volume that cannot replace a file moves the new one over it, which the handle of the
  // run's own edit lock keeps out for good.
  BY_HANDLE_FILE_INFORMATION information;
  if (outcome == kFileWriteFailed && written && closed &&
      (failure == ERROR_ACCESS_DENIED || failure == ERROR_SHARING_VIOLATION) &&
      FileIdentity(target, &information) && IsLockedByThisProcess(information)) {
    return RewriteInPlace(target, information, text, readVersion);
  }
  SetLastError(failure);
  return outcome;
}

// The new file takes the ACL its folder passes on, as every file made here
// does: mostPermissions has no meaning on Windows.
FileErrorCode WriteNewFile(std::string_view path, std::string_view text,
                           uint32_t /*mostPermissions*/) {
  if (!IsPossiblePath(path)) return kFileRefused;
  const std::wstring target = WidePath(path);
  std::wstring temporary;
  const HANDLE file = CreateTemporary(WideFolderPrefix(target), FILE_ATTRIBUTE_NORMAL, &temporary);
  if (file == INVALID_HANDLE_VALUE) return kFileRefused;
  const bool written = WriteAll(file, text) && Flush(file);
  FileErrorCode outcome = kFileWriteFailed;
  if (Close(file) && written) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on anything there, a link included,
    // where a file made at the path itself could write through a link.
    RunReplaceHook();
    if (FaultFires(FaultPoint::kReplace)) {
      SetLastError(ERROR_WRITE_FAULT);
    } else if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return kFileOk;
    }
    const DWORD failure = GetLastError();
    if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS ||
        failure == ERROR_ACCESS_DENIED) {
      outcome = kFileRefused;
    }
  }
  DeleteFileW(temporary.c_str());
  return outcome;
}
