// The edit lock on Windows: a byte-range lock on the file itself.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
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

// An edit lock this process holds: its open handle, the locked file's identity,
// and the number its EditLock carries for it. The handles stay here, where the
// write looks for them (IsLockedByThisProcess).
struct HeldLock {
  HANDLE file = INVALID_HANDLE_VALUE;
  uint64_t volume = 0;
  uint64_t index = 0;
  intptr_t number = 0;
};

struct HeldLocks {
  std::mutex guard;
  std::vector<HeldLock> locks;
  intptr_t lastNumber = 0;
};

HeldLocks& heldLocks() {
  static HeldLocks instance;
  return instance;
}

// Takes the exclusive edit lock on the open file without waiting.
bool TryLock(HANDLE file) {
  if (FaultFires(FaultPoint::kLock)) return false;
  OVERLAPPED start = {};
  start.Offset = static_cast<DWORD>(kEditLockByte);
  start.OffsetHigh = static_cast<DWORD>(kEditLockByte >> 32);
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start);
}

}  // namespace

// True when this process holds the edit lock of the file, and so a handle open on it.
bool IsLockedByThisProcess(const BY_HANDLE_FILE_INFORMATION& information) {
  const FileVersion file = VersionOf(information);
  HeldLocks& held = heldLocks();
  const std::lock_guard<std::mutex> hold(held.guard);
  return std::any_of(held.locks.begin(), held.locks.end(), [&](const HeldLock& lock) {
    return lock.volume == file.volume && lock.index == file.index;
  });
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
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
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
    const FileVersion locked = VersionOf(information);
    BY_HANDLE_FILE_INFORMATION there;
    if (FileIdentity(target, &there) &&
        IsSameFile(VersionOf(there), locked.volume, locked.index)) {
      intptr_t number = 0;
      {
        HeldLocks& held = heldLocks();
        const std::lock_guard<std::mutex> hold(held.guard);
        number = ++held.lastNumber;
        held.locks.push_back(HeldLock{file, locked.volume, locked.index, number});
      }
      *lock = EditLock(number, locked.volume, locked.index);
      return kFileOk;
    }
    CloseHandle(file);
    if (std::chrono::steady_clock::now() >= deadline) return kFileLocked;
  }
}

void EditLock::Release() {
  if (handle_ == kNone) return;
  HeldLocks& held = heldLocks();
  const std::lock_guard<std::mutex> hold(held.guard);
  const auto found = std::find_if(held.locks.begin(), held.locks.end(),
                                  [&](const HeldLock& h) { return h.number == handle_; });
  if (found != held.locks.end()) {
    if (found->file != INVALID_HANDLE_VALUE) CloseHandle(found->file);
    held.locks.erase(found);
  }
  handle_ = kNone;
  volume_ = 0;
  index_ = 0;
}
