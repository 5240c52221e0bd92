// The edit lock on Windows: a byte-range lock on the file itself.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// The files whose edit lock this process holds: a write looks here to know that its
// own lock's handle is open on its target (IsLockedByThisProcess).
std::vector<FileVersion>& lockedFiles() {
  static std::vector<FileVersion> files;
  return files;
}

// Where the edit lock lies in a file.
OVERLAPPED LockedByte() {
  OVERLAPPED start = {};
  start.Offset = static_cast<DWORD>(kEditLockByte);
  start.OffsetHigh = static_cast<DWORD>(kEditLockByte >> 32);
  return start;
}

// Takes the exclusive edit lock on the open file without waiting: kFileOk, kFileLocked while
// another holds it, or kFileLockFailed (the last error set) when the volume refuses it.
FileErrorCode TryLock(HANDLE file) {
  if (FaultFires(FaultPoint::kLock)) return kFileLocked;
  if (FaultFires(FaultPoint::kLockUnsupported)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return kFileLockFailed;
  }
  OVERLAPPED start = LockedByte();
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start))
    return kFileOk;
  return GetLastError() == ERROR_LOCK_VIOLATION ? kFileLocked : kFileLockFailed;
}

// Opens the file at target to lock it, shared with everyone; a file that another program
// holds open without sharing is tried again until the deadline (*busy then tells it).
HANDLE OpenToLock(const std::wstring& target, std::chrono::steady_clock::time_point deadline,
                  bool* busy) {
  for (;;) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (FaultFires(FaultPoint::kOpenToLock)) {
      SetLastError(ERROR_SHARING_VIOLATION);
    } else {
      // Reading alone, shared with everyone: the handle keeps no other program from reading,
      // writing or replacing the file.
      file = CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    const DWORD error = GetLastError();
    *busy = file == INVALID_HANDLE_VALUE &&
            (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION);
    if (!*busy || std::chrono::steady_clock::now() >= deadline) return file;
    Sleep(10);
  }
}

// True when the locked file is the one at target now: by the file ID where the volume gives
// one, else by the name the locked handle has now, which a file deleted or replaced since
// has no more.
bool LockedFileIsThere(HANDLE file, const FileVersion& locked, const std::wstring& target) {
  if (!HasFileId(locked)) {
    FILE_STANDARD_INFO standard;
    if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
        (standard.DeletePending || standard.NumberOfLinks == 0)) {
      return false;
    }
    // Wine shows a file replaced since under its old name, and with its link: a test stands
    // for what Windows shows.
    const std::wstring name = FaultFires(FaultPoint::kLockedFileName) ? std::wstring(L"\\")
                                                                      : OpenFilePath(file);
    // A volume that tells neither gives nothing better to check than the lock just taken.
    return name.empty() || name == target;
  }
  BY_HANDLE_FILE_INFORMATION there;
  FileVersion thereNow;
  return FileIdentity(target, &there, &thereNow) && IsSameFile(thereNow, locked);
}

}  // namespace

// True when this process holds the edit lock of the file, and so a handle open on it.
bool IsLockedByThisProcess(const FileVersion& file) {
  const std::vector<FileVersion>& files = lockedFiles();
  return std::any_of(files.begin(), files.end(),
                     [&](const FileVersion& locked) { return IsSameFile(locked, file); });
}

}  // namespace win32_system

using namespace win32_system;

FileErrorCode LockForEditing(std::string_view path, EditLock* lock) {
  lock->Release();
  if (!IsPossiblePath(path)) return kFileOk;
  const std::wstring given = WidePath(path);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(EditLockWaitMilliseconds());
  for (;;) {
    // Every spelling of the path (relative, in other letter case, through links) leads to
    // the one file, and its lock.
    const std::wstring target = ResolvedPath(given);
    if (target.empty()) return kFileOk;
    bool busy = false;
    const HANDLE file = OpenToLock(target, deadline, &busy);
    // Never an unlocked edit of a file that another program holds; any other failure to open
    // it is told by the read that follows.
    if (file == INVALID_HANDLE_VALUE) return busy ? kFileLocked : kFileOk;
    FileVersion locked;
    if (GetFileType(file) != FILE_TYPE_DISK || IsFolder(file) ||
        !VersionOfOpenFile(file, &locked)) {
      CloseHandle(file);
      return kFileOk;
    }
    FileErrorCode taken;
    while ((taken = TryLock(file)) == kFileLocked) {
      if (std::chrono::steady_clock::now() >= deadline) {
        CloseHandle(file);
        return kFileLocked;
      }
      Sleep(10);
    }
    if (taken == kFileLockFailed) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      SetLastError(error);
      return kFileLockFailed;
    }
    // The run that held the lock may have put a new file in the place of this one, which
    // this lock does not guard: the lock of the file there now is taken instead.
    if (LockedFileIsThere(file, locked, target)) {
      lockedFiles().push_back(locked);
      *lock = EditLock(reinterpret_cast<intptr_t>(file), locked);
      return kFileOk;
    }
    CloseHandle(file);
    if (std::chrono::steady_clock::now() >= deadline) return kFileLocked;
  }
}

void EditLock::Release() {
  if (handle_ == kNone) return;
  std::vector<FileVersion>& files = lockedFiles();
  FileVersion file;
  file.volume = volume_;
  file.index = index_;
  file.indexHigh = indexHigh_;
  const auto found = std::find_if(files.begin(), files.end(), [&](const FileVersion& locked) {
    return IsSameFile(locked, file);
  });
  if (found != files.end()) files.erase(found);
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  // A lock left to the close is released when the system gets to it, which may be a while:
  // a run waiting for it would wait that long.
  OVERLAPPED start = LockedByte();
  UnlockFileEx(handle, 0, 1, 0, &start);
  CloseHandle(handle);
  handle_ = kNone;
  volume_ = 0;
  index_ = 0;
  indexHigh_ = 0;
}
