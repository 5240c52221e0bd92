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

// Takes the exclusive edit lock on the open file without waiting.
bool TryLock(HANDLE file) {
  if (FaultFires(FaultPoint::kLock)) return false;
  OVERLAPPED start = LockedByte();
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start);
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
    // Reading alone, shared with everyone: the handle keeps no other program from reading,
    // writing or replacing the file.
    const HANDLE file = CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kFileOk;
    FileVersion locked;
    if (GetFileType(file) != FILE_TYPE_DISK || IsFolder(file) ||
        !VersionOfOpenFile(file, &locked)) {
      CloseHandle(file);
      return kFileOk;
    }
    while (!TryLock(file)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        CloseHandle(file);
        return kFileLocked;
      }
      Sleep(10);
    }
    // The run that held the lock may have put a new file in the place of this one, which
    // this lock does not guard: the lock of the file there now is taken instead.
    BY_HANDLE_FILE_INFORMATION there;
    FileVersion thereNow;
    if (FileIdentity(target, &there, &thereNow) && IsSameFile(thereNow, locked)) {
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
