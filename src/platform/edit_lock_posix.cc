// The edit lock on Linux and other POSIX systems: a lock owned by the open file.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/system_layer.h"

namespace posix_system {

namespace {

void SleepMilliseconds(int milliseconds) {
  const struct timespec pause = {0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);
}

enum class LockAttempt { kTaken, kHeldElsewhere, kUnsupported };

// Takes the exclusive lock on the edit lock's byte of the open file without
// waiting. The lock belongs to the open file, not the process, so closing
// another descriptor of the same file (a read of it) does not drop it.
LockAttempt TryLock(int file) {
  if (FaultFires(FaultPoint::kLock)) return LockAttempt::kHeldElsewhere;
  struct flock region = {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(kEditLockByte);
  region.l_len = 1;
  if (fcntl(file, F_OFD_SETLK, &region) == 0) return LockAttempt::kTaken;
  if (errno == EAGAIN || errno == EACCES) return LockAttempt::kHeldElsewhere;
  // A file system that keeps no locks (some network ones), or a system without locks
  // owned by the open file: nothing can guard the file there.
  return LockAttempt::kUnsupported;
}

}  // namespace

}  // namespace posix_system

using namespace posix_system;

FileErrorCode LockForEditing(std::string_view path, EditLock* lock) {
  lock->Release();
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return kFileOk;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(EditLockWaitMilliseconds());
  const auto waitingOn = [&deadline] { return std::chrono::steady_clock::now() < deadline; };
  // A link put in the file's place after its path was resolved is resolved again, a few times.
  int linksMet = 0;
  for (;;) {
    PinnedPath target;
    int file = -1;
    if (PinPath(systemPath, &target)) {
      file = openat(target.folder, target.name.c_str(), O_RDWR | O_NOFOLLOW | kOpenExisting);
    }
    const int openError = errno;
    struct stat status;
    if (file >= 0 && (fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
      close(file);
      file = -1;
    }
    if (file < 0) {
      Unpin(&target);
      if (openError == ELOOP && ++linksMet < 3) continue;
      return kFileOk;
    }
    LockAttempt attempt;
    while ((attempt = TryLock(file)) == LockAttempt::kHeldElsewhere && waitingOn()) {
      SleepMilliseconds(10);
    }
    struct stat named;
    if (attempt == LockAttempt::kTaken && StatusOfName(target, &named) && SameFile(named, status)) {
      FileVersion locked;
      locked.volume = static_cast<uint64_t>(status.st_dev);
      locked.index = static_cast<uint64_t>(status.st_ino);
      *lock = EditLock(file, locked);
      Unpin(&target);
      return kFileOk;
    }
    close(file);
    Unpin(&target);
    if (attempt == LockAttempt::kUnsupported) return kFileOk;
    // Still held by another run, or the file it held replaced by a new one, whose lock is
    // the one to take now.
    if (attempt == LockAttempt::kHeldElsewhere || !waitingOn()) return kFileLocked;
  }
}

void EditLock::Release() {
  if (handle_ != kNone) close(static_cast<int>(handle_));
  handle_ = kNone;
  volume_ = 0;
  index_ = 0;
  indexHigh_ = 0;
}
