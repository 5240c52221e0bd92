// WriteWholeFile, ReplaceWholeFile and WriteNewFile on Linux and other POSIX
// systems: a new file written beside the target and put in its place.

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/system_layer.h"

namespace posix_system {

namespace {

// Six letters and digits, different in every call.
std::string RandomName() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    const uint64_t mixed = static_cast<uint64_t>(getpid()) * 0x9e3779b97f4a7c15 ^
                           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
  }
  std::string name;
  for (const unsigned char byte : bytes) name += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return name;
}

// Makes a new file without a name in the folder (one that a killed run cannot
// leave behind), or a named one where the file system has none; *named tells
// which, and *temporary holds the name of a named one.
int CreateTemporary(int folder, std::string* temporary, bool* named) {
  if (FaultFires(FaultPoint::kFolderRefusesNewFile)) {
    errno = EACCES;
    return -1;
  }
  if (FaultFires(FaultPoint::kCreateTemporary)) {
    errno = ENOSPC;
    return -1;
  }
  int file = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  *named = file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
  if (!*named) return file;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = std::string(kTemporaryPrefix) + RandomName();
    file = openat(folder, temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (file >= 0 || errno != EEXIST) return file;
  }
  return -1;
}

// Gives a file without a name the name in the folder, which must be free; false
// (errno EEXIST when the name is taken) when it cannot.
bool LinkNewFile(int file, int folder, const std::string& name) {
  const std::string handle = "/proc/self/fd/" + std::to_string(file);
  return linkat(AT_FDCWD, handle.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives a file without a name a free temporary name in the folder.
bool NameTemporary(int file, int folder, std::string* temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = std::string(kTemporaryPrefix) + RandomName();
    if (LinkNewFile(file, folder, *temporary)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Gives the new file the owner, group, mode, ACL and extended attributes of the
// target (status); false when any of them cannot be kept.
bool CopyIdentity(const PinnedPath& target, const struct stat& status, int file) {
  if (FaultFires(FaultPoint::kCopyIdentity)) return false;
  // Ownership first: a change of owner clears the set-user and set-group bits.
  if (fchown(file, status.st_uid, status.st_gid) != 0) return false;
  if (fchmod(file, status.st_mode & 07777) != 0) return false;
  const int source = OpenExpectedFile(target, O_RDONLY, status);
  if (source < 0) return false;
  // The ACL is one of the attributes (system.posix_acl_access); copied as it
  // stands, its mask is not folded into the group's permission bits.
  bool copied = true;
  ssize_t listLength = flistxattr(source, nullptr, 0);
  std::vector<char> names(listLength > 0 ? static_cast<size_t>(listLength) : 0);
  if (listLength > 0) listLength = flistxattr(source, names.data(), names.size());
  if (listLength < 0) copied = errno == ENOTSUP;
  for (ssize_t at = 0; copied && at < listLength;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(strlen(name)) + 1;
    const ssize_t valueLength = fgetxattr(source, name, nullptr, 0);
    std::vector<char> value(valueLength > 0 ? static_cast<size_t>(valueLength) : 0);
    copied = valueLength >= 0 &&
             fgetxattr(source, name, value.data(), value.size()) == valueLength &&
             fsetxattr(file, name, value.data(), value.size(), 0) == 0;
  }
  close(source);
  return copied;
}

// The permissions a new file gets from the process's umask, as fopen would give them.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// What a write may do to a file already at the path.
enum class Replacing {
  kAnything,            // WriteWholeFile
  kOnlyTheVersionRead,  // ReplaceWholeFile
  kNothing,             // WriteNewFile
};

// Writes text as a new file in the target's folder and puts it at the
// target's name: over the file there (status, when targetExists) by a rename,
// or, where nothing is there, by a link that fails when something has come.
FileErrorCode WriteByNewFile(const PinnedPath& target, const struct stat* existing,
                             std::string_view text, const FileVersion* readVersion,
                             mode_t permissions) {
  std::string temporary;
  bool named = false;
  const int file = CreateTemporary(target.folder, &temporary, &named);
  if (file < 0) {
    // A folder that takes no new file, holding a file that may be written.
    if (existing != nullptr && (errno == EACCES || errno == EPERM))
      return RewriteInPlace(target, *existing, text, readVersion, true);
    return errno == ENOSPC || errno == EDQUOT ? kFileWriteFailed : kFileRefused;
  }
  if (existing != nullptr ? !CopyIdentity(target, *existing, file)
                          : fchmod(file, permissions) != 0) {
    close(file);
    if (named) unlinkat(target.folder, temporary.c_str(), 0);
    if (existing == nullptr) return kFileWriteFailed;
    return RewriteInPlace(target, *existing, text, readVersion, false);
  }

  bool written = WriteAll(file, text) && Flush(file);
  FileErrorCode outcome = kFileWriteFailed;
  bool placed = false;  // the new file holds the target's name
  if (written && !named) {
    named = NameTemporary(file, target.folder, &temporary);
    written = named;
  }
  const bool closed = Close(file);
  if (written && closed) {
    if (existing == nullptr) {
      // A link, unlike a rename, replaces nothing that came to the name meanwhile.
      RunReplaceHook();
      placed = !FaultFires(FaultPoint::kReplace) &&
               linkat(target.folder, temporary.c_str(), target.folder, target.name.c_str(), 0) == 0;
      if (!placed && errno == EEXIST) outcome = kFileRefused;
    } else if (!StillTheVersionRead(target, readVersion)) {
      outcome = kFileChanged;
    } else if (FaultFires(FaultPoint::kReplace)) {
      errno = EIO;
    } else if (renameat(target.folder, temporary.c_str(), target.folder, target.name.c_str()) == 0) {
      named = false;
      placed = true;
    }
  }
  if (named) unlinkat(target.folder, temporary.c_str(), 0);
  if (!placed) return outcome;
  fsync(target.folder);
  return kFileOk;
}

// Writes text to the file at systemPath as replacing allows.
FileErrorCode WriteFileAt(const std::string& systemPath, std::string_view text,
                          Replacing replacing, const FileVersion* readVersion,
                          mode_t permissions) {
  PinnedPath target;
  if (!PinPath(systemPath, &target)) return kFileRefused;
  struct stat status;
  const bool targetExists = StatusOfName(target, &status);
  FileErrorCode outcome;
  // NOLINTNEXTLINE(bugprone-branch-clone): a file there is refused for two reasons, in order.
  if (targetExists && replacing == Replacing::kNothing) {
    outcome = kFileRefused;
  } else if (!targetExists) {
    outcome = replacing == Replacing::kOnlyTheVersionRead
                  ? kFileChanged
                  : WriteByNewFile(target, nullptr, text, nullptr, permissions);
  } else if (!S_ISREG(status.st_mode) || (status.st_mode & 0222) == 0 ||
             faccessat(target.folder, target.name.c_str(), W_OK, AT_EACCESS) != 0) {
    // No disk file (a link here came after the path was resolved), or one that may not be
    // written. The write bits are looked at as well: a privileged user passes the access
    // test for any file, yet a file with no write bit stays read-only.
    outcome = kFileRefused;
  } else if (readVersion != nullptr && VersionOf(status) != *readVersion) {
    outcome = kFileChanged;
  } else if (status.st_nlink > 1) {
    // A new file would leave the other names with the old content.
    outcome = RewriteInPlace(target, status, text, readVersion, false);
  } else {
    outcome = WriteByNewFile(target, &status, text, readVersion, permissions);
  }
  Unpin(&target);
  return outcome;
}

}  // namespace

}  // namespace posix_system

using namespace posix_system;

FileErrorCode WriteFileBytes(std::string_view path, std::string_view text,
                             const FileVersion* readVersion) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return kFileRefused;
  return WriteFileAt(systemPath, text,
                     readVersion != nullptr ? Replacing::kOnlyTheVersionRead : Replacing::kAnything,
                     readVersion, NewFileMode());
}

FileErrorCode WriteNewFile(std::string_view path, std::string_view text,
                           uint32_t mostPermissions) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return kFileRefused;
  return WriteFileAt(systemPath, text, Replacing::kNothing, nullptr,
                     NewFileMode() & static_cast<mode_t>(mostPermissions));
}
