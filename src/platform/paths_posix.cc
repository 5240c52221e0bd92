// Paths as the system takes them, and a file pinned by its name in a folder
// held open, on Linux and other POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/system_layer.h"

namespace posix_system {

namespace {

// The path with links, "." and ".." resolved; "" when nothing is there.
std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result = resolved;
  free(resolved);
  return result;
}

}  // namespace

// The path as the system takes it: "\" separates folders like "/". False when
// no file can have it.
bool SystemPath(std::string_view path, std::string* systemPath) {
  if (!IsPossiblePath(path)) return false;
  systemPath->assign(path);
  for (char& byte : *systemPath) {
    if (byte == '\\') byte = '/';
  }
  return true;
}

void Unpin(PinnedPath* pinned) {
  if (pinned->folder >= 0) close(pinned->folder);
  pinned->folder = -1;
}

bool PinPath(const std::string& systemPath, PinnedPath* pinned) {
  std::string resolved = ResolvedPath(systemPath);
  if (resolved.empty()) {
    // Nothing there yet (or a link that leads nowhere): the name in its resolved folder.
    const size_t slash = systemPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : systemPath.substr(0, slash + 1);
    resolved = ResolvedPath(folder);
    if (resolved.empty()) return false;
    if (resolved.back() != '/') resolved += '/';
    resolved += systemPath.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  const size_t slash = resolved.rfind('/');
  pinned->path = resolved;
  pinned->name = resolved.substr(slash + 1);
  const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
  if (pinned->name.empty()) return false;
  pinned->folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return pinned->folder >= 0;
}

// The entry the pinned name stands for now, without following a link; false when none.
bool StatusOfName(const PinnedPath& pinned, struct stat* status) {
  return fstatat(pinned.folder, pinned.name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the file at the pinned name is still the version that was read:
// a writer that takes no lock may have changed it, or put another in its place.
bool StillTheVersionRead(const PinnedPath& target, const FileVersion* readVersion) {
  if (readVersion == nullptr) return true;
  RunReplaceHook();
  struct stat status;
  if (FaultFires(FaultPoint::kVersion) || !StatusOfName(target, &status)) return false;
  return S_ISREG(status.st_mode) && VersionOf(status) == *readVersion;
}

// Opens the existing regular file at the pinned name, never through a link,
// and only when it is the file expected (same device and inode); -1 otherwise.
int OpenExpectedFile(const PinnedPath& target, int access, const struct stat& expected) {
  const int file = openat(target.folder, target.name.c_str(), access | O_NOFOLLOW | kOpenExisting);
  if (file < 0) return -1;
  struct stat status;
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || !SameFile(status, expected)) {
    close(file);
    errno = ESTALE;
    return -1;
  }
  return file;
}

}  // namespace posix_system

