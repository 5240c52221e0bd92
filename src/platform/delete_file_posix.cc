// Deleting a file that the run checked, on Linux and other POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"

using namespace posix_system;

FileErrorCode DeleteFileHolding(std::string_view path, std::string_view text) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return kFileRefused;
  const size_t slash = systemPath.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : systemPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? systemPath : systemPath.substr(slash + 1);
  // The name is looked at, checked and removed in the one folder held open.
  const int folder = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return kFileRefused;
  FileErrorCode outcome = kFileRefused;
  const int file = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | kOpenExisting);
  struct stat status;
  std::string bytes;
  // This user's own file of one name, which no link led to, holding the text.
  if (file >= 0 && fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_nlink == 1 && status.st_uid == geteuid() &&
      static_cast<uint64_t>(status.st_size) == text.size() &&
      ReadExactly(file, status.st_size, 0, &bytes) && bytes == text) {
    struct stat named;
    if (fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, status)) {
      if (FaultFires(FaultPoint::kDeleteFile)) {
        outcome = kFileWriteFailed;
      } else {
        outcome = unlinkat(folder, name.c_str(), 0) == 0 ? kFileOk : kFileWriteFailed;
      }
    }
  }
  if (file >= 0) close(file);
  close(folder);
  return outcome;
}
