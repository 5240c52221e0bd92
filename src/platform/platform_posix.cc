// File and console services for Linux and other POSIX systems.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/rewrite_record.h"
#include "platform/system.h"

namespace {

// The longest file that is read: lengths are 32-bit.
constexpr off_t kLargestReadableLength = 0x7fffffff;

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

// Opens path for reading without ever blocking (a FIFO without a writer opens
// at once); -1 with errno set on failure.
int OpenForReading(const std::string& path) {
  if (FaultFires(FaultPoint::kOpenForRead)) {
    errno = ENOENT;
    return -1;
  }
  return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Asks for huge pages under the part of a large buffer that they can cover:
// filling 2 MiB at a fault instead of 4 KiB halves the time a large read takes.
void AdviseHugePages(char* buffer, size_t length) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(buffer) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + length) & ~(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)length;
#endif
}

// Reads exactly length bytes from the start of the open file into *text, with
// room for spareCapacity more; false when any read fails or the file ends early.
bool ReadExactly(int file, off_t length, size_t spareCapacity, std::string* text) {
  // The spare room is taken now: an append that outgrew the text would move it into a
  // bigger buffer, and while it moves both are held, twice the memory of the text.
  text->reserve(static_cast<size_t>(length) + spareCapacity);
  AdviseHugePages(text->data(), text->capacity());
  text->resize(static_cast<size_t>(length));
  size_t done = 0;
  while (done < text->size()) {
    ssize_t count;
    if (FaultFires(FaultPoint::kRead)) {
      errno = EIO;
      count = -1;
    } else {
      count = read(file, text->data() + done, text->size() - done);
    }
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    done += static_cast<size_t>(count);
  }
  return true;
}

FileVersion VersionOf(const struct stat& status) {
  FileVersion version;
  version.volume = static_cast<uint64_t>(status.st_dev);
  version.index = static_cast<uint64_t>(status.st_ino);
  version.length = static_cast<uint64_t>(status.st_size);
  version.modified = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  version.changed = int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec;
  return version;
}

// The content of the open file, which it closes, and the outcome of its read.
FileText ReadOpenFile(int file, size_t spareCapacity) {
  FileText read;
  struct stat status;
  // NOLINTNEXTLINE(bugprone-branch-clone): a folder must be told apart before other non-files.
  if (FaultFires(FaultPoint::kKindAndLength) || fstat(file, &status) != 0) {
    read.code = kFileUnreadable;
  } else if (S_ISDIR(status.st_mode)) {
    read.code = kFileRefused;
  } else if (!S_ISREG(status.st_mode) || status.st_size > kLargestReadableLength) {
    read.code = kFileUnreadable;
  } else if (!ReadExactly(file, status.st_size, spareCapacity, &read.text)) {
    read.code = kFileUnreadable;
  } else {
    read.version = VersionOf(status);
    read.permissions = status.st_mode & 0777;
  }
  close(file);
  if (read.code != kFileOk) read.text.clear();
  return read;
}

// The disk is handed the bytes a piece at a time as they are written, so that
// it takes one piece while the next is copied, and the flush has little left.
constexpr size_t kWritebackPiece = size_t{4} << 20;

// Has the disk begin to take the bytes written at offset, without waiting.
void StartWriteback(int file, size_t offset, size_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                  SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)length;
#endif
}

// Writes every byte of text to the open file, going on after short writes.
bool WriteAll(int file, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t count;
    if (FaultFires(FaultPoint::kWrite)) {
      errno = ENOSPC;
      count = -1;
    } else {
      count = write(file, text.data() + done, std::min(text.size() - done, kWritebackPiece));
    }
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    StartWriteback(file, done, static_cast<size_t>(count));
    done += static_cast<size_t>(count);
  }
  return true;
}

// Makes what was written to the open file durable.
bool Flush(int file) {
  if (FaultFires(FaultPoint::kFlush)) {
    errno = EIO;
    return false;
  }
  return fsync(file) == 0;
}

// Closes the open file; it is closed even when the close reports a failure.
bool Close(int file) {
  const bool fails = FaultFires(FaultPoint::kClose);
  const bool closed = close(file) == 0 && !fails;
  if (fails) errno = EIO;
  return closed;
}

// Names of the files this tool keeps beside a file it edits: temporary files
// (the prefix and six more characters), and the record of a rewrite in place.
constexpr std::string_view kTemporaryPrefix = ".sceneryreg-";
constexpr size_t kTemporaryNameLength = kTemporaryPrefix.size() + 6;
constexpr char kRewriteSuffix[] = ".sceneryreg-new";

// Flags of every open of a file that is there already: a FIFO or a device
// never makes the run wait, and a terminal never becomes the run's own.
constexpr int kOpenExisting = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The path with links, "." and ".." resolved; "" when nothing is there.
std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string result = resolved;
  free(resolved);
  return result;
}

// A file by its name in a folder that is held open: what the run checks and
// what it writes stay in that one folder, even when a folder on the way to it
// is swapped for another meanwhile.
struct PinnedPath {
  int folder = -1;
  std::string name;  // the file's name in the folder
  std::string path;  // its whole path, links resolved, for messages and names of copies
};

void Unpin(PinnedPath* pinned) {
  if (pinned->folder >= 0) close(pinned->folder);
  pinned->folder = -1;
}

// Resolves the links of systemPath (a link to the file leads to the file it
// names) and opens the folder of what it leads to; false when that folder
// cannot be opened. The file itself need not exist.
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
  pinned->folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return pinned->folder >= 0 && !pinned->name.empty();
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

// Makes the entries of the folder at path durable.
void FlushFolderAt(const std::string& path) {
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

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

// What tells the open file from a later one that gets its inode number once it is deleted:
// its creation time and its generation, where the file system keeps them; 0 where neither.
uint64_t BirthOf(int file) {
  uint64_t birth = 0;
  struct statx status;
  if (statx(file, "", AT_EMPTY_PATH, STATX_BTIME, &status) == 0 &&
      (status.stx_mask & STATX_BTIME) != 0) {
    birth = static_cast<uint64_t>(status.stx_btime.tv_sec) * 1000000000 + status.stx_btime.tv_nsec;
  }
  unsigned int generation = 0;
  if (ioctl(file, FS_IOC_GETVERSION, &generation) == 0) birth ^= uint64_t{generation} << 32;
  return birth;
}

void SleepMilliseconds(int milliseconds) {
  const struct timespec pause = {0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);
}

// The byte of a file that its edit lock covers: far past any content, where a
// lock keeps no reader or writer out. The Windows build locks the same byte
// with LockFileEx, which wine takes as this lock, so that the two exclude each
// other under wine.
constexpr off_t kEditLockByte = off_t{1} << 62;

enum class LockAttempt { kTaken, kHeldElsewhere, kUnsupported };

// Takes the exclusive lock on the edit lock's byte of the open file without
// waiting. The lock belongs to the open file, not the process, so closing
// another descriptor of the same file (a read of it) does not drop it.
LockAttempt TryLock(int file) {
  if (FaultFires(FaultPoint::kLock)) return LockAttempt::kHeldElsewhere;
  struct flock region = {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = kEditLockByte;
  region.l_len = 1;
  if (fcntl(file, F_OFD_SETLK, &region) == 0) return LockAttempt::kTaken;
  if (errno == EAGAIN || errno == EACCES) return LockAttempt::kHeldElsewhere;
  // A file system that keeps no locks (some network ones), or a system without locks
  // owned by the open file: nothing can guard the file there.
  return LockAttempt::kUnsupported;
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

// Opens the target, which must be the file expected, to overwrite it; -1 on failure.
int OpenForWriting(const PinnedPath& target, const struct stat& expected) {
  if (FaultFires(FaultPoint::kOpenForWrite)) {
    errno = EACCES;
    return -1;
  }
  return OpenExpectedFile(target, O_RDWR, expected);
}

// Overwrites the open file with exactly text and makes it durable.
bool Overwrite(int file, std::string_view text) {
  return lseek(file, 0, SEEK_SET) == 0 && WriteAll(file, text) &&
         ftruncate(file, static_cast<off_t>(text.size())) == 0 && Flush(file);
}

// The home folder of the user the run acts for, from the user database (never
// from the environment); "" when it has none.
std::string HomeFolder() {
  if (!PlacedHomeFolder().empty()) return PlacedHomeFolder();
  const struct passwd* user = getpwuid(geteuid());
  if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return "";
  return user->pw_dir;
}

// Opens the user's private folder for the records of files rewritten in place,
// <home>/.cache/sceneryreg, making it first when asked; *path tells where it
// is. -1 when it cannot be had or is not a real folder of this user's that
// no one else may reach: a record made or found there could not be trusted.
int OpenPrivateFolder(bool make, std::string* path) {
  const std::string home = HomeFolder();
  *path = home.empty() ? "the home folder (none is known for this user)"
                       : home + "/.cache/sceneryreg";
  if (home.empty() || FaultFires(FaultPoint::kPrivateFolder)) return -1;
  if (make) {
    const std::string cache = home + "/.cache";
    if (mkdir(cache.c_str(), 0700) == 0) FlushFolderAt(home);
    if (mkdir(path->c_str(), 0700) == 0) FlushFolderAt(cache);
  }
  const int folder = open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return -1;
  struct stat status;
  if (fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
      (status.st_mode & 077) != 0) {
    close(folder);
    return -1;
  }
  return folder;
}

// The name of the record kept in the private folder for the file at the
// resolved path. It names the path alone: a file put in its place later must
// still meet the record, to be told that it is no longer the file it was for.
std::string PrivateCopyName(const std::string& resolvedPath) {
  uint64_t pathHash = 0xcbf29ce484222325;  // 64-bit FNV-1a
  for (const char byte : resolvedPath) {
    pathHash = (pathHash ^ static_cast<unsigned char>(byte)) * 0x100000001b3;
  }
  char name[40];
  (void)snprintf(name, sizeof name, "rewrite-%016jx", static_cast<uintmax_t>(pathHash));
  return name;
}

// Where the record of a rewrite in place is kept: a name in a folder held
// open, beside the file or in the user's private folder.
struct RewriteCopy {
  int folder = -1;
  bool ownFolder = false;  // the folder is the private one, opened for the copy alone
  std::string name;
  std::string shownPath;
};

void RemoveCopy(const RewriteCopy& copy) {
  unlinkat(copy.folder, copy.name.c_str(), 0);
  fsync(copy.folder);
}

void CloseCopyFolder(RewriteCopy* copy) {
  if (copy->ownFolder && copy->folder >= 0) close(copy->folder);
  copy->folder = -1;
}

// Writes the record into the copy as a new file and makes it durable; false
// (and no file) when that fails, with *taken set when the folder takes no new
// file or something (anyone's) has the name already.
bool WriteCopy(const RewriteCopy& copy, std::string_view record, bool* taken) {
  int file;
  if (!copy.ownFolder && FaultFires(FaultPoint::kFolderRefusesNewFile)) {
    errno = EACCES;
    file = -1;
  } else if (FaultFires(FaultPoint::kCreateTemporary)) {
    errno = ENOSPC;
    file = -1;
  } else {
    file = openat(copy.folder, copy.name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  *taken = file < 0 && (errno == EACCES || errno == EPERM || errno == EEXIST);
  if (file < 0) return false;
  const bool written = WriteAll(file, record) && Flush(file);
  if (Close(file) && written) {
    fsync(copy.folder);
    return true;
  }
  unlinkat(copy.folder, copy.name.c_str(), 0);
  return false;
}

// Rewrites the file at target (status) in place, keeping everything but its
// content: for a file with other names, one whose owner this user cannot give
// a new file, one whose attributes a new file cannot take, or one in a folder
// that takes no new file. A record of the file's identity and of its content
// before and after is made durable first, beside the file or, where its
// folder takes no new file of this user's (folderRefused tells it did
// already), in the user's private folder, so that a run ended in the middle
// leaves what the next run needs to finish the rewrite, and to know when not to.
int32_t RewriteInPlace(const PinnedPath& target, const struct stat& status, std::string_view text,
                       const FileVersion* readVersion, bool folderRefused) {
  const int file = OpenForWriting(target, status);
  if (file < 0) return kFileRefused;
  struct stat opened;
  RewriteRecord record;
  if (fstat(file, &opened) != 0 || (readVersion != nullptr && VersionOf(opened) != *readVersion)) {
    close(file);
    return kFileChanged;
  }
  if (opened.st_size > kLargestReadableLength ||
      !ReadExactly(file, opened.st_size, 0, &record.oldText)) {
    close(file);
    return kFileWriteFailed;
  }
  record.volume = static_cast<uint64_t>(opened.st_dev);
  record.index = static_cast<uint64_t>(opened.st_ino);
  record.birth = BirthOf(file);
  record.newText.assign(text);
  const std::string bytes = EncodeRewriteRecord(record);
  record = RewriteRecord();

  RewriteCopy copy;
  bool written = false;
  bool taken = folderRefused;
  if (!folderRefused) {
    copy = {target.folder, false, target.name + kRewriteSuffix, target.path + kRewriteSuffix};
    written = WriteCopy(copy, bytes, &taken);
  }
  if (!written && taken) {
    std::string privateFolder;
    copy = {OpenPrivateFolder(true, &privateFolder), true, PrivateCopyName(target.path), ""};
    if (copy.folder < 0) {
      close(file);
      WriteStandardError("The folder of " + target.path + " takes no new file, and the new " +
                         "content cannot be kept in " + privateFolder + " while the file is " +
                         "rewritten where it stands: that must be a folder of this user's that " +
                         "no one else can reach. " + target.path + " has not been changed.\r\n");
      return kFileRefused;
    }
    written = WriteCopy(copy, bytes, &taken);
  }
  int32_t outcome = kFileOk;
  if (!written) {
    outcome = kFileWriteFailed;
  } else if (!StillTheVersionRead(target, readVersion) || fstat(file, &opened) != 0 ||
             (readVersion != nullptr && VersionOf(opened) != *readVersion)) {
    outcome = kFileChanged;
    RemoveCopy(copy);
  } else if (Overwrite(file, text)) {
    RemoveCopy(copy);
  } else {
    // A rewrite that failed half-way stays to be finished: the next run puts the copy in place.
    outcome = kFileWriteFailed;
  }
  close(file);
  CloseCopyFolder(&copy);
  return outcome;
}

// What became of the copy, when there is one: it is put into the target
// (status) only when it is a record of this user's alone, of this very file,
// and the file holds what the interrupted rewrite left.
std::optional<LeftoverCopyFate> FinishRewriteFrom(const RewriteCopy& copy, const PinnedPath& target,
                                                  const struct stat& status) {
  const int source = openat(copy.folder, copy.name.c_str(), O_RDONLY | O_NOFOLLOW | kOpenExisting);
  if (source < 0 && errno == ENOENT) return std::nullopt;
  if (source < 0) return LeftoverCopyFate::kNotTrusted;
  struct stat copyStatus;
  std::string bytes;
  // Made by this user, open to no one else, and no other name of a file: nobody else
  // can have put it there or written into it.
  const bool trusted = fstat(source, &copyStatus) == 0 && S_ISREG(copyStatus.st_mode) &&
                       copyStatus.st_uid == geteuid() && (copyStatus.st_mode & 077) == 0 &&
                       copyStatus.st_nlink == 1 && copyStatus.st_size <= 2 * kLargestReadableLength &&
                       ReadExactly(source, copyStatus.st_size, 0, &bytes);
  close(source);
  if (!trusted) return LeftoverCopyFate::kNotTrusted;
  RewriteRecord record;
  if (!DecodeRewriteRecord(bytes, &record)) {
    // Cut short while it was written, before the file was touched: nothing to finish.
    if (!LooksLikeRewriteRecord(bytes)) return LeftoverCopyFate::kNotTrusted;
    RemoveCopy(copy);
    return std::nullopt;
  }
  bytes.clear();
  const int file = OpenExpectedFile(target, O_RDONLY, status);
  if (file < 0) return LeftoverCopyFate::kCannotFinish;
  struct stat before;
  std::string current;
  const bool sameFile = record.volume == static_cast<uint64_t>(status.st_dev) &&
                        record.index == static_cast<uint64_t>(status.st_ino) &&
                        record.birth == BirthOf(file);
  const bool read = sameFile && fstat(file, &before) == 0 &&
                    before.st_size <= kLargestReadableLength &&
                    ReadExactly(file, before.st_size, 0, &current);
  close(file);
  if (!sameFile) {
    RemoveCopy(copy);
    return LeftoverCopyFate::kChangedSince;
  }
  if (!read) return LeftoverCopyFate::kCannotFinish;
  switch (StateAgainstRewrite(current, record)) {
    case RewriteState::kDone:
      RemoveCopy(copy);
      return LeftoverCopyFate::kFinished;
    case RewriteState::kChangedSince:
      RemoveCopy(copy);
      return LeftoverCopyFate::kChangedSince;
    case RewriteState::kNotBegun:
    case RewriteState::kPartlyWritten:
      break;
  }
  const int writable = OpenForWriting(target, status);
  if (writable < 0) return LeftoverCopyFate::kCannotFinish;
  struct stat now;
  // Nobody may have written in between; the same check a replace makes.
  const bool written = fstat(writable, &now) == 0 && VersionOf(now) == VersionOf(before) &&
                       Overwrite(writable, record.newText);
  close(writable);
  if (!written) return LeftoverCopyFate::kCannotFinish;
  RemoveCopy(copy);
  return LeftoverCopyFate::kFinished;
}

// True for the name of a temporary file this tool makes: the prefix and six
// characters of its alphabet.
bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryNameLength || name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix)
    return false;
  return std::all_of(name.begin() + kTemporaryPrefix.size(), name.end(),
                     [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; });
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
int32_t WriteByNewFile(const PinnedPath& target, const struct stat* existing,
                       std::string_view text, const FileVersion* readVersion,
                       mode_t permissions) {
  std::string temporary;
  bool named = false;
  const int file = CreateTemporary(target.folder, &temporary, &named);
  if (file < 0) {
    // A folder that takes no new file, holding a file that may be written.
    if (existing != nullptr && (errno == EACCES || errno == EPERM))
      return RewriteInPlace(target, *existing, text, readVersion, true);
    return kFileRefused;
  }
  if (existing != nullptr ? !CopyIdentity(target, *existing, file)
                          : fchmod(file, permissions) != 0) {
    close(file);
    if (named) unlinkat(target.folder, temporary.c_str(), 0);
    if (existing == nullptr) return kFileWriteFailed;
    return RewriteInPlace(target, *existing, text, readVersion, false);
  }

  bool written = WriteAll(file, text) && Flush(file);
  int32_t outcome = kFileWriteFailed;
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
int32_t WriteFileAt(const std::string& systemPath, std::string_view text, Replacing replacing,
                    const FileVersion* readVersion, mode_t permissions) {
  PinnedPath target;
  if (!PinPath(systemPath, &target)) {
    Unpin(&target);
    return kFileRefused;
  }
  struct stat status;
  const bool targetExists = StatusOfName(target, &status);
  int32_t outcome;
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

// Settings of the terminal during a key wait, for the signal handlers to put back.
struct termios savedTerminal;

extern "C" void RestoreTerminalAndReraise(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  // The handler was installed with SA_RESETHAND, so the signal now takes its default action.
  (void)raise(signalNumber);
}

// Signals that end the run during a key wait; the terminal is put back first.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// How long the rest of an escape sequence may take to arrive; a lone Esc waits this long.
constexpr int kEscapeSequenceMilliseconds = 40;

// One byte from the terminal, or -1 when none comes within timeoutMilliseconds
// (-1: wait as long as it takes) or the input fails.
int ReadTerminalByte(int timeoutMilliseconds) {
  for (;;) {
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, timeoutMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    unsigned char byte;
    const ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count != 1) return -1;
    return byte;
  }
}

// Takes the bytes that follow the first byte of one key press: the rest of an
// escape sequence or of a multi-byte character.
void TakeRestOfKey(int first) {
  if (first == 0x1b) {
    const int second = ReadTerminalByte(kEscapeSequenceMilliseconds);
    if (second == '[') {
      // A control sequence runs to its final byte, the first one from '@' to '~'.
      int byte;
      do {
        byte = ReadTerminalByte(kEscapeSequenceMilliseconds);
      } while (byte >= 0 && !(byte >= '@' && byte <= '~'));
    } else if (second == 'O') {
      ReadTerminalByte(kEscapeSequenceMilliseconds);
    }
    return;
  }
  const int following = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
  for (int taken = 0; taken < following; ++taken) {
    if (ReadTerminalByte(kEscapeSequenceMilliseconds) < 0) return;
  }
}

// Waits for one key press on the terminal at standard input, keeping type-ahead.
void WaitForTerminalKeyPress() {
  // A run in the background of its terminal gets no keys; it would only be stopped.
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return;
  struct termios original;
  if (tcgetattr(STDIN_FILENO, &original) != 0) return;
  savedTerminal = original;

  struct sigaction restoring = {};
  restoring.sa_handler = RestoreTerminalAndReraise;
  restoring.sa_flags = SA_RESETHAND;
  sigemptyset(&restoring.sa_mask);
  struct sigaction previous[std::size(kEndingSignals)];
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &restoring, &previous[i]);
  }

  struct termios keyByKey = original;
  keyByKey.c_lflag &= ~(ICANON | ECHO);
  keyByKey.c_lflag |= ISIG;
  keyByKey.c_cc[VMIN] = 1;
  keyByKey.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed before the notice appeared must count.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keyByKey) == 0) {
    const int first = ReadTerminalByte(-1);
    if (first >= 0) TakeRestOfKey(first);
    tcsetattr(STDIN_FILENO, TCSANOW, &original);
  }

  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &previous[i], nullptr);
  }
}

}  // namespace

FileText ReadWholeFile(std::string_view path, size_t spareCapacity) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return FileText{"", kFileRefused, {}};
  const int file = OpenForReading(systemPath);
  if (file < 0) {
    return FileText{"", (errno == EMFILE || errno == ENFILE) ? kFileNoHandle : kFileRefused, {}};
  }
  return ReadOpenFile(file, spareCapacity);
}

int32_t WriteFileBytes(std::string_view path, std::string_view text,
                       const FileVersion* readVersion) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return kFileRefused;
  return WriteFileAt(systemPath, text,
                     readVersion != nullptr ? Replacing::kOnlyTheVersionRead : Replacing::kAnything,
                     readVersion, NewFileMode());
}

int32_t WriteNewFile(std::string_view path, std::string_view text, uint32_t mostPermissions) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return kFileRefused;
  return WriteFileAt(systemPath, text, Replacing::kNothing, nullptr,
                     NewFileMode() & static_cast<mode_t>(mostPermissions));
}

int32_t LockForEditing(std::string_view path, EditLock* lock) {
  *lock = EditLock();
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
      lock->handle = file;
      lock->volume = static_cast<uint64_t>(status.st_dev);
      lock->index = static_cast<uint64_t>(status.st_ino);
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

void Unlock(EditLock* lock) {
  if (lock->handle >= 0) close(static_cast<int>(lock->handle));
  *lock = EditLock();
}

void RemoveLeftoverTemporaries(std::string_view path) {
  std::string systemPath;
  PinnedPath target;
  if (!SystemPath(path, &systemPath) || !PinPath(systemPath, &target)) {
    Unpin(&target);
    return;
  }
  const int listing = dup(target.folder);
  DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
  if (folder == nullptr && listing >= 0) close(listing);
  while (folder != nullptr) {
    const struct dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    if (!IsTemporaryName(entry->d_name)) continue;
    struct stat status;
    // A file of that name that another user made is theirs, whatever its name says.
    if (fstatat(target.folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
      unlinkat(target.folder, entry->d_name, 0);
    }
  }
  if (folder != nullptr) closedir(folder);
  Unpin(&target);
}

std::vector<LeftoverCopy> FinishInterruptedRewrites(std::string_view path) {
  std::vector<LeftoverCopy> found;
  std::string systemPath;
  PinnedPath target;
  struct stat status;
  if (!SystemPath(path, &systemPath) || !PinPath(systemPath, &target) ||
      !StatusOfName(target, &status) || !S_ISREG(status.st_mode)) {
    Unpin(&target);
    return found;
  }
  const RewriteCopy beside = {target.folder, false, target.name + kRewriteSuffix,
                              target.path + kRewriteSuffix};
  if (const auto fate = FinishRewriteFrom(beside, target, status)) {
    found.push_back({beside.shownPath, *fate});
  }
  std::string privateFolder;
  RewriteCopy own = {OpenPrivateFolder(false, &privateFolder), true,
                     PrivateCopyName(target.path), ""};
  own.shownPath = privateFolder + "/" + own.name;
  if (own.folder >= 0) {
    if (const auto fate = FinishRewriteFrom(own, target, status)) {
      found.push_back({own.shownPath, *fate});
    }
  }
  CloseCopyFolder(&own);
  Unpin(&target);
  return found;
}

bool FileExists(std::string_view path) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return false;
  const int file = OpenForReading(systemPath);
  if (file < 0) return false;
  struct stat status;
  const bool isFolder = fstat(file, &status) == 0 && S_ISDIR(status.st_mode);
  close(file);
  return !isFolder;
}

bool AnythingAtPath(std::string_view path) {
  std::string systemPath;
  if (!SystemPath(path, &systemPath)) return false;
  struct stat status;
  if (FaultFires(FaultPoint::kQueryPath)) {
    errno = EIO;
  } else if (lstat(systemPath.c_str(), &status) == 0) {
    return true;
  }
  return errno != ENOENT && errno != ENOTDIR;
}

void WriteConsoleText(FILE* stream, std::string_view text) {
  // Console output that cannot be written is not reported: the exit status tells the outcome.
  (void)fwrite(text.data(), 1, text.size(), stream);
  (void)fflush(stream);
}

uint32_t AnsiCodePage() { return 1252; }

EncodedText EncodeInAnsiCodePage(std::string_view utf8) { return EncodeWindows1252(utf8); }

void WaitForKeyPress() {
  if (isatty(STDIN_FILENO)) WaitForTerminalKeyPress();
}

std::string CurrentFolder() {
  std::string folder(256, '\0');
  for (;;) {
    if (getcwd(folder.data(), folder.size()) != nullptr) {
      folder.resize(folder.find('\0'));
      return folder;
    }
    if (errno != ERANGE) return "";
    folder.resize(folder.size() * 2);
  }
}

std::string_view FolderSeparator() { return "/"; }

bool ChangeFolder(std::string_view path) {
  std::string systemPath;
  return SystemPath(path, &systemPath) && chdir(systemPath.c_str()) == 0;
}

std::string ProgramPathWithBackslashes(std::string_view argumentZero) {
  std::string path(argumentZero);
  for (char& byte : path) {
    if (byte == '/') byte = '\\';
  }
  return path;
}

void StartConsole() {
  // A reader that went away makes writes fail, as on Windows, instead of ending the run.
  (void)signal(SIGPIPE, SIG_IGN);
}
