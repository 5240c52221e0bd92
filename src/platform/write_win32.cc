// WriteWholeFile, ReplaceWholeFile and WriteNewFile on Windows: a new file
// written beside the target and put in its place.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_layer.h"
#include "platform/wide_win32.h"
#include "platform/win32_internal.h"

namespace win32_system {

namespace {

// How long a file that another program holds for a moment (a virus scanner, an indexer, a run
// of this tool testing that the file exists) is waited for, and how often it is tried.
constexpr auto kBusyFileWait = std::chrono::seconds(3);
constexpr DWORD kBusyFileRetryMilliseconds = 50;

// True for the failures of a replace that may pass when it is tried again: another program's
// handle in the way of opening, deleting or renaming one of the files.
bool MayPass(DWORD failure) {
  switch (failure) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      return true;
    default:
      return false;
  }
}

// Opens the existing file at path for writing, with DELETE when asked, waiting out another
// program's handle that does not share it; INVALID_HANDLE_VALUE with the last error set.
HANDLE OpenToWrite(const std::wstring& path, bool withDelete,
                   std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (withDelete && FaultFires(FaultPoint::kDeleteRefused)) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else if (withDelete && FaultFires(FaultPoint::kSharingViolation)) {
      SetLastError(ERROR_SHARING_VIOLATION);
    } else {
      file = CreateFileW(path.c_str(), GENERIC_WRITE | (withDelete ? DELETE : 0), kShareAll,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
        std::chrono::steady_clock::now() >= deadline) {
      return file;
    }
    Sleep(kBusyFileRetryMilliseconds);
  }
}

// True when the existing disk file at path may be written now: access granted,
// and no other program holding it without sharing for longer than a moment;
// *mayDelete tells whether it may also be replaced, which deletes it.
bool MayWrite(const std::wstring& path, bool* mayDelete) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyFileWait;
  HANDLE file = OpenToWrite(path, true, deadline);
  *mayDelete = file != INVALID_HANDLE_VALUE;
  if (!*mayDelete) file = OpenToWrite(path, false, deadline);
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
    *temporary = ComposedName(folderPrefix, kTemporaryPrefix +
                                                std::to_wstring(GetCurrentProcessId()) + L"-" +
                                                std::to_wstring(GetTickCount64()) + L"-" +
                                                std::to_wstring(counter++) + kTemporarySuffix);
    const HANDLE file = CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// The outcome of a temporary file that could not be made: no room on the volume is a write
// that failed, anything else a refusal.
FileErrorCode CreateFailure(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? kFileWriteFailed
                                                                      : kFileRefused;
}

// Puts the temporary file in the place of the target. An existing target is
// replaced so that it keeps its ACL, alternate data streams, creation time,
// attributes and object ID; on a volume that cannot do that, and where Windows
// replaces are not made (wine), the temporary file is moved over it.
ReplaceOutcome MoveOver(const std::wstring& from, const std::wstring& to, std::string_view text,
                        bool targetExists, bool windowsReplace) {
  if (FaultFires(FaultPoint::kReplace)) {
    SetLastError(ERROR_WRITE_FAULT);
    return ReplaceOutcome::kNotReplaced;
  }
  if (targetExists && windowsReplace) {
    ReplaceOutcome replaced = ReplaceOutcome::kNotReplaced;
    if (FaultFires(FaultPoint::kReplaceUnsupported)) {
      SetLastError(ERROR_NOT_SUPPORTED);
    } else {
      replaced = ReplaceKeepingIdentity(from, to, text);
    }
    if (replaced != ReplaceOutcome::kNotReplaced) return replaced;
    const DWORD failure = GetLastError();
    if (failure != ERROR_NOT_SUPPORTED && failure != ERROR_INVALID_FUNCTION &&
        failure != ERROR_INVALID_PARAMETER) {
      return ReplaceOutcome::kNotReplaced;
    }
  }
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? ReplaceOutcome::kReplaced
             : ReplaceOutcome::kNotReplaced;
}

// True when a replace that failed this way, for good, is better made as a rewrite in place:
// another program keeps the file from being replaced (ERROR_ACCESS_DENIED only from the
// run's own edit lock, which keeps a move over the file out on a volume that cannot replace).
bool RewriteInstead(DWORD failure, const FileVersion& target) {
  return (MayPass(failure) && failure != ERROR_ACCESS_DENIED) ||
         (failure == ERROR_ACCESS_DENIED && IsLockedByThisProcess(target));
}

}  // namespace

}  // namespace win32_system

using namespace win32_system;

FileErrorCode WriteFileBytes(std::string_view path, std::string_view text,
                             const FileVersion* readVersion) {
  if (!IsPossiblePath(path)) return kFileRefused;
  std::wstring target = WidePath(path);
  // Under wine ReplaceFileW is not used: it moves the old file away and deletes it before it
  // moves the new one in, so a run ended between the two would leave no library at all. Wine
  // also moves no file over one that any handle holds open, as the run's own edit lock does;
  // a move over the file keeps all that wine keeps of a file (the temporary file carries its
  // attributes). A test that injects the failures of Windows's replace takes Windows's path.
  const bool windowsReplace = !RunningUnderWine() || ReplaceErrorInjected();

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
    // delete the file.
    BY_HANDLE_FILE_INFORMATION information;
    FileVersion identity;
    if (FileIdentity(target, &information, &identity) &&
        (information.nNumberOfLinks > 1 || !mayDelete ||
         (!windowsReplace && IsLockedByThisProcess(identity)))) {
      return RewriteInPlace(target, identity, text, readVersion);
    }
  } else if (readVersion != nullptr) {
    return kFileChanged;
  }

  std::wstring temporary;
  const HANDLE file = CreateTemporary(WideFolderPrefix(target), attributes, &temporary);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder that takes no new file, holding a file that may be written.
    const DWORD error = GetLastError();
    BY_HANDLE_FILE_INFORMATION information;
    FileVersion identity;
    if (targetExists && error == ERROR_ACCESS_DENIED &&
        FileIdentity(target, &information, &identity)) {
      return RewriteInPlace(target, identity, text, readVersion);
    }
    return CreateFailure(error);
  }
  const bool written = WriteAll(file, text) && Flush(file);
  const bool closed = Close(file);
  FileErrorCode outcome = kFileWriteFailed;
  DWORD failure = GetLastError();
  const auto deadline = std::chrono::steady_clock::now() + kBusyFileWait;
  // The version expected at the target: a replace left half done whose old file was put back
  // by a rename moves its change time, and nothing else.
  FileVersion expected = readVersion != nullptr ? *readVersion : FileVersion();
  const FileVersion* const expectedVersion = readVersion != nullptr ? &expected : nullptr;
  while (written && closed) {
    if (!StillTheVersionRead(target, expectedVersion)) {
      outcome = kFileChanged;
      break;
    }
    const ReplaceOutcome moved = MoveOver(temporary, target, text, targetExists, windowsReplace);
    if (moved == ReplaceOutcome::kReplaced) return kFileOk;
    failure = GetLastError();
    // A replace left half done that could not be mended: its whole copies are kept, and said
    // where (ReplaceKeepingIdentity).
    if (moved == ReplaceOutcome::kCopiesKept) {
      SetLastError(failure);
      return kFileWriteFailed;
    }
    BY_HANDLE_FILE_INFORMATION information;
    FileVersion putBack;
    if (LeftHalfDone(failure) && FileIdentity(target, &information, &putBack)) {
      const int64_t changedNow = putBack.changed;
      putBack.changed = expected.changed;
      if (putBack == expected) expected.changed = changedNow;
    }
    if (!MayPass(failure) || std::chrono::steady_clock::now() >= deadline) break;
    Sleep(kBusyFileRetryMilliseconds);
  }
  DeleteFileW(temporary.c_str());
  BY_HANDLE_FILE_INFORMATION information;
  FileVersion identity;
  if (outcome == kFileWriteFailed && written && closed && targetExists &&
      FileIdentity(target, &information, &identity) && RewriteInstead(failure, identity)) {
    return RewriteInPlace(target, identity, text, expectedVersion);
  }
  SetLastError(failure);
  return outcome;
}

// The new file takes the ACL its folder passes on, as every file made here
// does: mostPermissions has no meaning on Windows.
FileErrorCode WriteNewFile(std::string_view path, std::string_view text,
                           uint32_t /*mostPermissions*/) {
  if (!IsPossiblePath(path)) return kFileRefused;
  const std::wstring target = ComposedName(WidePath(path), L"");
  std::wstring temporary;
  const HANDLE file = CreateTemporary(WideFolderPrefix(target), FILE_ATTRIBUTE_NORMAL, &temporary);
  if (file == INVALID_HANDLE_VALUE) return CreateFailure(GetLastError());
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
